#include "shared/eventindex.h"

#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "zandor/iplaineventmatch.h"
#include "zandor/izandordevice.h"

#include <QMetaClassInfo>
#include <QMetaObject>
#include <algorithm>

namespace Nortavex
{

namespace
{

    // Nodes whose text alone does not decide the match are offered for every event of their device.
    bool needsScan(const EventNode& node)
    {
        return node.useRegExp() || node.invert();
    }

} // namespace

bool EventIndex::declaresPlainMatching(IZandorDevice* device)
{
    if (!device)
        return true;
    const QMetaObject* meta = device->metaObject();
    const int info = meta->indexOfClassInfo(IPlainEventMatch::interfaceId);
    if (info >= 0 && qstrcmp(meta->classInfo(info).value(), "true") == 0)
        return true;
    auto* plain = static_cast<IPlainEventMatch*>(
        device->queryInterface(QString::fromLatin1(IPlainEventMatch::interfaceId), nullptr));
    const bool yes = plain && plain->plainEventMatch();
    if (plain)
        device->deref();
    return yes;
}

void EventIndex::rebuild(FileIndex& index, const FileNode* file)
{
    index.devices.clear();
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
            DeviceIndex& device = index.devices[event->device()];
            const Entry entry { event, here };
            device.all.append(entry);
            if (needsScan(*event))
                device.scan.append(entry);
            continue;
        }
        // Commands hold no triggers; the walk never looked inside them.
        if (kind == BaseNode::CommandNodeType)
            continue;
        const QList<BaseNodePtr>& children = node->childList();
        for (int i = children.size() - 1; i >= 0; --i)
            pending.append(children.at(i).data());
    }
    for (DeviceIndex& device : index.devices) {
        device.all.squeeze();
        device.scan.squeeze();
        device.byText.reserve(device.all.size() - device.scan.size());
        // The values of one key come back newest first: inserted last to first, they come in
        // tree order.
        for (int i = device.all.size() - 1; i >= 0; --i) {
            const Entry& entry = device.all.at(i);
            if (!needsScan(*entry.node))
                device.byText.insert(entry.node->eventString(), entry);
        }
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

void EventIndex::gather(const Entry* begin, const Entry* end)
{
    if (begin == end)
        return;
    const int mid = m_found.size();
    m_found.reserve(mid + int(end - begin));
    for (const Entry* e = begin; e != end; ++e)
        m_found.append(*e);
    // Runs are each in tree order; only a run that interleaves with the ones before is merged.
    if (mid > 0 && m_found.at(mid - 1).position > m_found.at(mid).position)
        std::inplace_merge(m_found.begin(), m_found.begin() + mid, m_found.end(),
            [](const Entry& a, const Entry& b) { return a.position < b.position; });
}

bool EventIndex::lastHolds(
    const BaseNodePtr& root, qint64 device, const QString& text, bool plainDevice) const
{
    if (!m_last.valid || m_last.root != root.data() || m_last.device != device
        || m_last.plainDevice != plainDevice || m_last.text != text)
        return false;
    const QList<BaseNodePtr>& files = root->childList();
    if (files.size() != m_last.files.size())
        return false;
    for (int i = 0; i < files.size(); ++i) {
        const BaseNode* child = files.at(i).data();
        if (m_last.files.at(i).first != child)
            return false;
        if (child->nodeType() == BaseNode::FileNodeType
            && static_cast<const FileNode*>(child)->revision() != m_last.files.at(i).second)
            return false;
    }
    return true;
}

void EventIndex::candidates(
    const BaseNodePtr& root, qint64 device, const QString& text, bool plainDevice, QVector<EventNode*>& out)
{
    out.clear();
    if (!root)
        return;
    // Copied, not shared: both vectors keep their own storage from one event to the next.
    if (lastHolds(root, device, text, plainDevice)) {
        for (EventNode* node : qAsConst(m_last.nodes))
            out.append(node);
        return;
    }
    m_last.valid = false;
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
            auto byDevice = index.devices.constFind(key);
            if (byDevice == index.devices.constEnd())
                return;
            if (!plainDevice) {
                // The device compares texts its own way: every node of it is a candidate.
                gather(byDevice->all.constBegin(), byDevice->all.constEnd());
                return;
            }
            auto it = byDevice->byText.constFind(text);
            if (it != byDevice->byText.constEnd()) {
                Entry run[16];
                int n = 0;
                for (; it != byDevice->byText.constEnd() && it.key() == text; ++it) {
                    if (n == 16) {
                        gather(run, run + n);
                        n = 0;
                    }
                    run[n++] = it.value();
                }
                gather(run, run + n);
            }
            gather(byDevice->scan.constBegin(), byDevice->scan.constEnd());
        };
        collect(device);
        if (device != 0)
            collect(0);
        for (const Entry& e : qAsConst(m_found))
            out.append(e.node);
    }
    m_last.root = root.data();
    m_last.device = device;
    m_last.text = text;
    m_last.plainDevice = plainDevice;
    m_last.files.resize(files.size());
    for (int i = 0; i < files.size(); ++i) {
        const BaseNode* child = files.at(i).data();
        m_last.files[i] = qMakePair(child,
            child->nodeType() == BaseNode::FileNodeType ? static_cast<const FileNode*>(child)->revision()
                                                        : quint64(0));
    }
    m_last.nodes.clear();
    for (EventNode* node : qAsConst(out))
        m_last.nodes.append(node);
    m_last.valid = true;
}

} // namespace Nortavex
