#include "shared/zdltree.h"

#include "shared/filenode.h"
#include "shared/noderecordcodec.h"
#include "shared/ownerfile.h"
#include "shared/zdlfilecodec.h"

#include "shared/boundedread.h"
#include "treerules.h"

#include "enginelogging.h"
#include <QBuffer>
#include <QDebug>
#include <QFileInfo>

namespace Nortavex
{

using namespace TreeRules;

ZDLTree::ZDLTree(QObject* parent)
    : QObject(parent)
    , m_root(BaseNode::create(BaseNode::RootNodeType))
{
}

ZDLTree::~ZDLTree() = default;

QList<FileNodePtr> ZDLTree::files() const
{
    QList<FileNodePtr> result;
    for (const BaseNodePtr& child : m_root->childNodes())
        result.append(child.staticCast<FileNode>());
    return result;
}

FileNodePtr ZDLTree::file(const QString& fileId) const
{
    for (const BaseNodePtr& child : m_root->childNodes()) {
        if (child->fileId() == fileId)
            return child.staticCast<FileNode>();
    }
    return FileNodePtr();
}

bool ZDLTree::addFile(FileNodePtr file)
{
    if (!file || file->fileId().isEmpty() || this->file(file->fileId())) {
        qCDebug(lcEngine) << "ZDLTree::addFile / refused: no file, no file id or already open";
        return false;
    }
    file->updateLastId();
    return BaseNode::addChild(m_root, file);
}

bool ZDLTree::removeFile(const QString& fileId)
{
    const FileNodePtr f = file(fileId);
    if (!f)
        return false;
    f->detach();
    m_ids.remove(f.data());
    setUnSaved(fileId, false);
    return true;
}

quint64 ZDLTree::nextId(const QString& fileId)
{
    const FileNodePtr f = file(fileId);
    return f ? f->allocateId() : 0;
}

bool ZDLTree::assignNewIds(FileNodePtr file, BaseNodePtr subtree)
{
    if (!file || !subtree)
        return false;
    bool ok = true;
    walk(subtree, [&](const BaseNodePtr& n) {
        const quint64 id = file->allocateId();
        if (id == 0)
            ok = false;
        else
            n->setId(id);
        return ok;
    });
    return ok;
}

void ZDLTree::setUnSaved(const QString& fileId, bool unSaved)
{
    const bool before = this->unSaved();
    if (unSaved)
        m_unSaved.insert(fileId);
    else
        m_unSaved.remove(fileId);
    if (before != this->unSaved())
        emit unSavedChanged(this->unSaved());
}

BaseNodePtr ZDLTree::find(const QString& fileId, quint64 id) const
{
    const FileNodePtr f = file(fileId);
    if (!f)
        return BaseNodePtr();
    // Tables of closed files go once they outnumber the open ones.
    if (m_ids.size() > m_root->childCount() + 4) {
        QHash<const FileNode*, IdTable> kept;
        for (const BaseNodePtr& child : m_root->childList()) {
            auto it = m_ids.find(static_cast<const FileNode*>(child.data()));
            if (it != m_ids.end())
                kept.insert(it.key(), std::move(it.value()));
        }
        m_ids.swap(kept);
    }
    BaseNode* node = table(f).nodes.value(id);
    return node ? node->sharedFromThis() : BaseNodePtr();
}

ZDLTree::IdTable& ZDLTree::table(const FileNodePtr& file) const
{
    IdTable& table = m_ids[file.data()];
    if (table.revision != file->revision()) {
        table.nodes.clear();
        table.count = 0;
        walk(file, [&](const BaseNodePtr& n) {
            if (!table.nodes.contains(n->id()))
                table.nodes.insert(n->id(), n.data());
            ++table.count;
            return true;
        });
        table.revision = file->revision();
    }
    return table;
}

quint64 ZDLTree::nodeCount() const
{
    quint64 count = 0;
    for (const BaseNodePtr& child : m_root->childNodes())
        count += table(child.staticCast<FileNode>()).count;
    return count;
}

bool ZDLTree::validFileId(const QString& fileId)
{
    return TreeRules::validFileId(fileId);
}

BaseNodePtr ZDLTree::lookup(void* internalPointer) const
{
    BaseNodePtr found;
    if (internalPointer) {
        walk(m_root, [&](const BaseNodePtr& n) {
            if (n.data() == internalPointer)
                found = n;
            return !found;
        });
    }
    return found;
}

void ZDLTree::visit(std::function<bool(BaseNodePtr)> visitor, BaseNodePtr start) const
{
    if (!visitor)
        return;
    if (start) {
        walk(start, visitor);
        return;
    }
    bool goOn = true;
    for (const BaseNodePtr& f : m_root->childNodes()) {
        walk(f, [&](const BaseNodePtr& n) { return goOn = visitor(n); });
        if (!goOn)
            return;
    }
}

QString ZDLTree::getFileId(BaseNodePtr node)
{
    return node ? node->fileId() : QString();
}

QString ZDLTree::pathName(BaseNodePtr node) const
{
    QStringList names;
    for (BaseNodePtr n = node; n && n->nodeType() != BaseNode::RootNodeType; n = n->parent())
        names.prepend(n->name());
    return names.join(QLatin1Char('/'));
}

bool ZDLTree::mayContain(int parentKind, int childKind)
{
    switch (parentKind) {
    case BaseNode::RootNodeType:
        return childKind == BaseNode::FileNodeType;
    case BaseNode::FileNodeType:
    case BaseNode::GroupNodeType:
        return childKind == BaseNode::GroupNodeType || childKind == BaseNode::MacroCommandNodeType
            || childKind == BaseNode::CommandNodeType || childKind == BaseNode::ConditionalNodeType;
    case BaseNode::MacroCommandNodeType:
        return childKind == BaseNode::EventNodeType || childKind == BaseNode::MacroEventNodeType
            || childKind == BaseNode::CommandNodeType || childKind == BaseNode::ConditionalNodeType
            || childKind == BaseNode::MacroCommandNodeType;
    case BaseNode::MacroEventNodeType:
        return childKind == BaseNode::EventNodeType;
    case BaseNode::ConditionalNodeType:
        return childKind == BaseNode::CommandNodeType || childKind == BaseNode::ConditionalNodeType
            || childKind == BaseNode::MacroCommandNodeType;
    default:
        return false;
    }
}

bool ZDLTree::allowed(AttachMode& mode, BaseNodePtr target, int kind)
{
    if (!target)
        return false;
    const BaseNodePtr parent = target->parent();
    switch (mode) {
    case Into:
        if (mayContain(target->nodeType(), kind))
            return true;
        if (parent && mayContain(parent->nodeType(), kind)) {
            mode = After;
            return true;
        }
        return false;
    case Before:
    case After:
        return parent && mayContain(parent->nodeType(), kind);
    default:
        return false;
    }
}

bool ZDLTree::allowedAsChildOrSibling(BaseNodePtr node, int kind)
{
    if (!node)
        return false;
    const BaseNodePtr parent = node->parent();
    return mayContain(node->nodeType(), kind) || (parent && mayContain(parent->nodeType(), kind));
}

void ZDLTree::serialize(QDataStream& stream, BaseNodePtr node, bool withChildren)
{
    if (!node || !validKind(node->nodeType())) {
        qCDebug(lcEngine) << "ZDLTree::serialize / no node or the invisible root: nothing written";
        return;
    }
    if (withChildren && depthBelow(node) > MaxDepth) {
        qCDebug(lcEngine) << "ZDLTree::serialize / tree nested too deeply: nothing written";
        return;
    }
    NodeRecordCodec::write(stream, *node, withChildren);
}

BaseNodePtr ZDLTree::deserialize(QDataStream& stream)
{
    return deserialize(stream, NodeRecordCodec::MaxNodes, nullptr);
}

BaseNodePtr ZDLTree::deserialize(QDataStream& stream, quint64 maxNodes, bool* overNodes)
{
    if (overNodes)
        *overNodes = false;
    if (stream.status() != QDataStream::Ok || stream.atEnd()) {
        NodeRecordCodec::dropRest(stream);
        return BaseNodePtr();
    }
    BaseNodePtr node = NodeRecordCodec::read(stream, maxNodes, overNodes);
    if (!node || !BoundedRead::ok(stream)) {
        qCDebug(lcEngine) << "ZDLTree::deserialize / not a valid node record";
        NodeRecordCodec::dropRest(stream);
        return BaseNodePtr();
    }
    return node;
}

BaseNodePtr ZDLTree::open(QIODevice& device, const QString& path, const ZdlLimits& limits, QString* why)
{
    if (!device.isOpen() || !device.isReadable()) {
        qCDebug(lcEngine) << "ZDLTree::open / file not readable:" << path;
        if (why)
            *why = QStringLiteral("not readable");
        return BaseNodePtr();
    }
    QString error, xmlError;
    FileNodePtr file = ZdlFileCodec::read(device, limits, error, xmlError).staticCast<FileNode>();
    if (file) {
        file->setFilename(path);
        if (!addFile(file)) {
            file.reset();
            error = QStringLiteral("file already open");
        }
    }
    if (!file) {
        qCDebug(lcEngine) << "ZDLTree::open /" << path << ":" << error << xmlError;
        if (why)
            *why = error;
        return BaseNodePtr();
    }
    return file;
}

bool ZDLTree::write(QIODevice& device, BaseNodePtr fileNode)
{
    if (!fileNode || fileNode->nodeType() != BaseNode::FileNodeType) {
        qCDebug(lcEngine) << "ZDLTree::write / not a file node";
        return false;
    }
    if (depthBelow(fileNode) > MaxDepth) {
        qCDebug(lcEngine) << "ZDLTree::write / tree nested too deeply to be read back";
        return false;
    }
    if (!ZdlFileCodec::write(device, *fileNode)) {
        qCDebug(lcEngine) << "ZDLTree::write / could not write";
        return false;
    }
    return true;
}

bool ZDLTree::save(const QString& path, BaseNodePtr fileNode, const ZdlLimits& limits, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!fileNode || fileNode->nodeType() != BaseNode::FileNodeType) {
        qCDebug(lcEngine) << "ZDLTree::save / not a file node";
        return refuse(QStringLiteral("not a file node"));
    }
    // A file that could not be read back must not replace the one on disk.
    const QString over = ZdlFileCodec::overLimit(*fileNode, limits);
    if (!over.isEmpty()) {
        qCDebug(lcEngine) << "ZDLTree::save /" << path << ":" << over;
        return refuse(over);
    }
    // Saving never creates folders: a path into a missing folder is the user's mistake.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        qCDebug(lcEngine) << "ZDLTree::save / cannot open" << path << "no such folder";
        return refuse(QStringLiteral("no such folder"));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer, fileNode))
        return refuse(QStringLiteral("could not be written"));
    if (buffer.size() > limits.maxFileBytes) {
        qCDebug(lcEngine) << "ZDLTree::save /" << path << ": larger than" << limits.maxFileBytes << "bytes";
        return refuse(QStringLiteral("larger than %1 bytes").arg(limits.maxFileBytes));
    }
    if (!OwnerFile::write(path, buffer.data())) {
        qCDebug(lcEngine) << "ZDLTree::save / cannot write" << path;
        return refuse(QStringLiteral("could not be written"));
    }
    return true;
}

} // namespace Nortavex
