#include "shared/eventindex.h"

#include "shared/eventnode.h"
#include "shared/filenode.h"

#include <algorithm>

namespace Nortavex
{

namespace
{

    // Nodes whose text alone does not decide the match are offered for every event.
    bool needsScan(const EventNode& node)
    {
        return node.useRegExp() || node.invert();
    }

} // namespace

void EventIndex::rebuild(FileIndex& index, const FileNode* file)
{
    index.exact.clear();
    index.scan.clear();
    index.revision = file->revision();
    int position = 0;
    // Pre-order, children left to right: the order in which the engine's walk met them.
    QVector<BaseNode*> pending { const_cast<FileNode*>(file) };
    while (!pending.isEmpty()) {
        BaseNode* node = pending.takeLast();
        const int here = position++;
        const int kind = node->nodeType();
        if (kind == BaseNode::EventNodeType) {
            auto* event = static_cast<EventNode*>(node);
            const Entry entry { event, here };
            if (needsScan(*event))
                index.scan.append(entry);
            else
                index.exact[event->device()].insert(event->eventString(), entry);
            continue;
        }
        // Commands hold no triggers; the walk never looked inside them.
        if (kind == BaseNode::CommandNodeType)
            continue;
        const QList<BaseNodePtr>& children = node->childList();
        for (int i = children.size() - 1; i >= 0; --i)
            pending.append(children.at(i).data());
    }
}

const EventIndex::FileIndex& EventIndex::fileIndex(const FileNode* file)
{
    FileIndex& index = m_files[file];
    if (index.revision != file->revision())
        rebuild(index, file);
    return index;
}

void EventIndex::prune(const BaseNodePtr& root)
{
    QHash<const FileNode*, FileIndex> kept;
    for (const BaseNodePtr& child : root->childList()) {
        if (child->nodeType() != BaseNode::FileNodeType)
            continue;
        auto* file = static_cast<const FileNode*>(child.data());
        auto it = m_files.find(file);
        if (it != m_files.end())
            kept.insert(file, std::move(it.value()));
    }
    m_files.swap(kept);
}

void EventIndex::candidates(
    const BaseNodePtr& root, qint64 device, const QString& text, bool plainDevice, QVector<EventNode*>& out)
{
    out.clear();
    if (!root)
        return;
    const QList<BaseNodePtr>& files = root->childList();
    // Closed files leave their part behind until the list outgrows the open files.
    if (m_files.size() > files.size() + 4)
        prune(root);
    for (const BaseNodePtr& child : files) {
        if (child->nodeType() != BaseNode::FileNodeType)
            continue;
        const FileIndex& index = fileIndex(static_cast<const FileNode*>(child.data()));
        m_found.clear();
        auto collect = [&](qint64 key) {
            auto byDevice = index.exact.constFind(key);
            if (byDevice == index.exact.constEnd())
                return;
            if (plainDevice) {
                for (auto it = byDevice->constFind(text); it != byDevice->constEnd() && it.key() == text;
                     ++it)
                    m_found.append(it.value());
            } else {
                // The device compares texts its own way: every node of it is a candidate.
                for (auto it = byDevice->constBegin(); it != byDevice->constEnd(); ++it)
                    m_found.append(it.value());
            }
        };
        collect(device);
        if (device != 0)
            collect(0);
        m_found += index.scan;
        if (m_found.isEmpty())
            continue;
        std::sort(m_found.begin(), m_found.end(),
            [](const Entry& a, const Entry& b) { return a.position < b.position; });
        for (const Entry& e : qAsConst(m_found))
            out.append(e.node);
    }
}

} // namespace Nortavex
