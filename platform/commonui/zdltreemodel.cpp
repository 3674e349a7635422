#include "commonui/zdltreemodel.h"

#include "shared/boundedread.h"
#include "shared/nodes.h"
#include "shared/streamhelpers.h"

#include "commonuilogging.h"
#include <QBrush>
#include <QDebug>
#include <QDragMoveEvent>
#include <QIcon>
#include <QMimeData>
#include <QPalette>

using namespace Nortavex;

namespace
{
QString iconPath(int kind)
{
    switch (kind) {
    case BaseNode::FileNodeType:
        return QStringLiteral(":/treeIcons/icons/document.png");
    case BaseNode::GroupNodeType:
        return QStringLiteral(":/treeIcons/icons/folder.png");
    case BaseNode::CommandNodeType:
        return QStringLiteral(":/treeIcons/icons/wrench.png");
    case BaseNode::EventNodeType:
        return QStringLiteral(":/treeIcons/icons/event.png");
    case BaseNode::MacroCommandNodeType:
        return QStringLiteral(":/treeIcons/icons/macro.png");
    case BaseNode::MacroEventNodeType:
        return QStringLiteral(":/treeIcons/icons/macro_event.png");
    case BaseNode::ConditionalNodeType:
        return QStringLiteral(":/treeIcons/icons/question_and_answer.png");
    default:
        return QString();
    }
}

bool validMode(int mode)
{
    return mode == ZDLTree::Into || mode == ZDLTree::Before || mode == ZDLTree::After;
}
} // namespace

ZDLTreeModel::ZDLTreeModel(ZDLTree* tree, QObject* parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
{
    if (m_tree)
        watch(m_tree->root());
}

ZDLTreeModel::~ZDLTreeModel() = default;

// ---- lookups ------------------------------------------------------------------------------

BaseNodePtr ZDLTreeModel::getNode(void* data) const
{
    if (!m_tree || !data)
        return BaseNodePtr();
    return m_tree->lookup(data);
}

BaseNodePtr ZDLTreeModel::getNode(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return BaseNodePtr();
    return getNode(index.internalPointer());
}

BaseNodePtr ZDLTreeModel::findNode(const QString& fileId, quint64 nodeId) const
{
    return m_tree ? m_tree->find(fileId, nodeId) : BaseNodePtr();
}

QModelIndex ZDLTreeModel::indexForNode(BaseNodePtr node) const
{
    if (!node || !m_tree || node == m_tree->root())
        return QModelIndex();
    const BaseNodePtr parentNode = node->parent();
    if (!parentNode)
        return QModelIndex();
    const int row = parentNode->indexOfChild(node.data());
    if (row < 0)
        return QModelIndex();
    return createIndex(row, 0, node.data());
}

QModelIndex ZDLTreeModel::findModelIndexForNode(QModelIndex parent, void* node) const
{
    const BaseNodePtr found = getNode(node);
    if (!found)
        return QModelIndex();
    const QModelIndex index = indexForNode(found);
    if (!index.isValid() || !parent.isValid())
        return index;
    // Only rows at or below `parent` count.
    for (QModelIndex up = index; up.isValid(); up = up.parent()) {
        if (up == parent)
            return index;
    }
    return QModelIndex();
}

QModelIndex ZDLTreeModel::fileIndex(const QModelIndex& index) const
{
    for (BaseNodePtr node = getNode(index); node; node = node->parent()) {
        if (node->nodeType() == BaseNode::FileNodeType)
            return indexForNode(node);
    }
    return QModelIndex();
}

bool ZDLTreeModel::save(const QString& fileName, BaseNodePtr fileNode)
{
    if (fileName.isEmpty() || !fileNode || fileNode->nodeType() != BaseNode::FileNodeType) {
        qCDebug(lcCommonUi) << "ZDLTreeModel::save / nothing to save";
        return false;
    }
    return ZDLTree::save(fileName, fileNode);
}

void ZDLTreeModel::dragMoveEvent(QDragMoveEvent* event, const QModelIndex& index, ZDLTree::AttachMode mode)
{
    m_dropIndex = index;
    m_dropMode = validMode(mode) ? mode : ZDLTree::Into;
    m_dropKnown = index.isValid();
    if (!event)
        return;
    const QMimeData* mime = event->mimeData();
    const bool ours = mime
        && (mime->hasFormat(nodeMimeType()) || mime->hasFormat(newCommandMimeType())
            || mime->hasFormat(eventMimeType()));
    if (ours && m_dropKnown)
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- item model ---------------------------------------------------------------------------

QModelIndex ZDLTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_tree || row < 0 || column != 0)
        return QModelIndex();
    const BaseNodePtr parentNode = parent.isValid() ? getNode(parent) : m_tree->root();
    if (!parentNode || row >= parentNode->childCount())
        return QModelIndex();
    return createIndex(row, column, parentNode->childNodes().at(row).data());
}

QModelIndex ZDLTreeModel::parent(const QModelIndex& child) const
{
    const BaseNodePtr node = getNode(child);
    if (!node)
        return QModelIndex();
    return indexForNode(node->parent());
}

int ZDLTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!m_tree || parent.column() > 0)
        return 0;
    const BaseNodePtr node = parent.isValid() ? getNode(parent) : m_tree->root();
    return node ? node->childCount() : 0;
}

int ZDLTreeModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 1;
}

QVariant ZDLTreeModel::data(const QModelIndex& index, int role) const
{
    const BaseNodePtr node = getNode(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->name();
    case Qt::DecorationRole: {
        const QString path = iconPath(node->nodeType());
        return path.isEmpty() ? QVariant() : QVariant(QIcon(path));
    }
    case Qt::ForegroundRole:
        if (!node->enabled())
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        return QVariant();
    case Qt::ToolTipRole:
        return node->comment().isEmpty() ? QVariant() : QVariant(node->comment());
    default:
        return QVariant();
    }
}

bool ZDLTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const BaseNodePtr node = getNode(index);
    if (!node || role != Qt::EditRole)
        return false;
    const QString name = value.toString();
    if (name == node->name())
        return false;
    // The node reports the change, which goes to the back end; the answer confirms it.
    node->setName(name);
    emit dataChanged(index, index);
    return true;
}

QVariant ZDLTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Nodes");
    return QVariant();
}

Qt::ItemFlags ZDLTreeModel::flags(const QModelIndex& index) const
{
    const BaseNodePtr node = getNode(index);
    if (!node)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags result
        = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled;
    // Files are closed, never moved.
    if (node->nodeType() != BaseNode::FileNodeType)
        result |= Qt::ItemIsDragEnabled;
    return result;
}

QStringList ZDLTreeModel::mimeTypes() const
{
    return { nodeMimeType(), newCommandMimeType(), eventMimeType() };
}

QMimeData* ZDLTreeModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        const BaseNodePtr node = getNode(index);
        if (!node || node->nodeType() == BaseNode::FileNodeType)
            continue;
        QByteArray bytes;
        {
            auto stream = makeStream(bytes, QIODevice::WriteOnly);
            *stream << ZDLTree::getFileId(node) << node->id();
        }
        auto* mime = new QMimeData;
        mime->setData(nodeMimeType(), bytes);
        return mime;
    }
    return nullptr;
}

Qt::DropActions ZDLTreeModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions ZDLTreeModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

bool ZDLTreeModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    Q_UNUSED(action)
    Q_UNUSED(column)
    if (!data)
        return false;

    // Where: what the view reported while dragging, else the row and parent Qt gives.
    BaseNodePtr ref;
    ZDLTree::AttachMode mode = ZDLTree::Into;
    if (m_dropKnown && m_dropIndex.isValid()) {
        ref = getNode(QModelIndex(m_dropIndex));
        mode = m_dropMode;
    } else if (row >= 0 && row < rowCount(parent)) {
        ref = getNode(index(row, 0, parent));
        mode = ZDLTree::Before;
    } else if (row >= 0 && row > 0) {
        ref = getNode(index(row - 1, 0, parent));
        mode = ZDLTree::After;
    } else {
        ref = getNode(parent);
    }
    m_dropKnown = false;
    m_dropIndex = QModelIndex();
    if (!ref)
        return false;

    if (data->hasFormat(nodeMimeType())) {
        QByteArray bytes = data->data(nodeMimeType());
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        QString fileId;
        quint64 nodeId = 0;
        if (!BoundedRead::readValues(*stream, fileId, nodeId))
            return false;
        const BaseNodePtr source = findNode(fileId, nodeId);
        if (!source || source == ref)
            return false;
        emit nodeMoved(ref, source, mode);
        return true;
    }
    if (data->hasFormat(newCommandMimeType())) {
        QByteArray bytes = data->data(newCommandMimeType());
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        qint64 type = 0, subType = 0, kind = 0;
        QString name;
        if (!BoundedRead::readValues(*stream, type, subType, kind, name))
            return false;
        BaseNodePtr node;
        if (kind == BaseNode::CommandNodeType) {
            auto command = QSharedPointer<CommandNode>::create();
            command->setActionType(type);
            command->setActionSubType(subType);
            node = command;
        } else if (kind == BaseNode::ConditionalNodeType) {
            auto condition = QSharedPointer<ConditionalNode>::create();
            condition->setActionType(type);
            condition->setActionSubType(subType);
            node = condition;
        } else {
            qCDebug(lcCommonUi) << "ZDLTreeModel::dropMimeData / invalid node type" << kind;
            return false;
        }
        node->setName(name);
        emit newNodeAdded(ref, node, mode);
        return true;
    }
    if (data->hasFormat(eventMimeType())) {
        QByteArray bytes = data->data(eventMimeType());
        auto stream = makeStream(bytes, QIODevice::ReadOnly);
        bool any = false;
        while (!stream->atEnd()) {
            QString device, eventString, modifier;
            if (!BoundedRead::readValues(*stream, device, eventString, modifier))
                break;
            auto event = QSharedPointer<EventNode>::create();
            event->setName(eventString);
            event->setDevice(device.toLongLong());
            event->setEventString(eventString);
            event->setKeyMod(modifier.toInt());
            emit nodeAdded(ref, event, mode);
            any = true;
        }
        return any;
    }
    return false;
}

// ---- answers of the back end --------------------------------------------------------------

void ZDLTreeModel::watch(BaseNodePtr subtree)
{
    if (!m_tree || !subtree)
        return;
    m_tree->visit(
        [this](BaseNodePtr node) {
            connect(node.data(), &BaseNode::nodeDataChanged, this, &ZDLTreeModel::onNodeDataChanged,
                Qt::UniqueConnection);
            return true;
        },
        subtree);
}

void ZDLTreeModel::onNodeDataChanged(void* data)
{
    const BaseNodePtr node = getNode(data);
    if (!node)
        return;
    const QModelIndex index = indexForNode(node);
    if (index.isValid())
        emit dataChanged(index, index);
    if (m_applying == 0)
        emit nodeDataChanged(data);
}

void ZDLTreeModel::zdlList(QStringList fileIds)
{
    if (!m_tree)
        return;
    const QList<FileNodePtr> files = m_tree->files();
    for (const FileNodePtr& file : files) {
        if (!fileIds.contains(file->fileId()))
            removeFileRow(file->fileId());
    }
    for (const QString& id : qAsConst(fileIds)) {
        if (m_tree->file(id) || m_requested.contains(id))
            continue;
        m_requested.append(id);
        emit requestZdl(id);
    }
}

void ZDLTreeModel::zdlGet(QString fileId, BaseNodePtr fileRoot)
{
    m_requested.removeAll(fileId);
    if (!m_tree || !fileRoot || fileRoot->nodeType() != BaseNode::FileNodeType) {
        qCDebug(lcCommonUi) << "ZDLTreeModel::zdlGet / no file" << fileId;
        return;
    }
    const FileNodePtr file = fileRoot.staticCast<FileNode>();
    if (file->fileId() != fileId)
        return;
    removeFileRow(fileId);
    const int row = m_tree->root()->childCount();
    beginInsertRows(QModelIndex(), row, row);
    const bool added = m_tree->addFile(file);
    endInsertRows();
    if (!added)
        return;
    watch(file);
    // A file the back end has never written has no path yet: it holds unsaved work.
    if (file->filename().isEmpty())
        m_tree->setUnSaved(fileId, true);
}

void ZDLTreeModel::removeFileRow(const QString& fileId)
{
    const FileNodePtr file = m_tree ? m_tree->file(fileId) : FileNodePtr();
    if (!file)
        return;
    const int row = m_tree->root()->indexOfChild(file.data());
    beginRemoveRows(QModelIndex(), row, row);
    m_tree->removeFile(fileId);
    endRemoveRows();
    m_tree->setUnSaved(fileId, false);
}

void ZDLTreeModel::zdlUnload(QString fileId, bool ok)
{
    if (ok)
        removeFileRow(fileId);
}

void ZDLTreeModel::zdlUpdateNode(BaseNodePtr node, QString sender, QString fileId, quint64 nodeId, bool ok)
{
    Q_UNUSED(sender)
    if (!ok || !node)
        return;
    const BaseNodePtr stored = findNode(fileId, nodeId);
    if (!stored || stored->nodeType() != node->nodeType())
        return;
    ++m_applying;
    if (stored->nodeType() == BaseNode::FileNodeType) {
        // The file's identity here stays as it is; only its content follows.
        const FileNodePtr file = stored.staticCast<FileNode>();
        const QString keepId = file->fileId();
        file->assign(node);
        file->setFileId(keepId);
    } else {
        stored->assign(node);
    }
    --m_applying;
    m_tree->setUnSaved(fileId, true);
    nodeChanged(stored);
}

void ZDLTreeModel::zdlSave(QString fileId, bool ok)
{
    if (!ok || !m_tree)
        return;
    if (fileId.isEmpty()) {
        const QList<FileNodePtr> files = m_tree->files();
        for (const FileNodePtr& file : files)
            m_tree->setUnSaved(file->fileId(), false);
        return;
    }
    m_tree->setUnSaved(fileId, false);
}

void ZDLTreeModel::zdlNewNode(
    BaseNodePtr node, QString sender, QString refFileId, quint64 refId, ZDLTree::AttachMode mode, bool ok)
{
    if (!ok || !node)
        return;
    const BaseNodePtr ref = findNode(refFileId, refId);
    if (!ref || !place(ref, mode, node)) {
        qCDebug(lcCommonUi) << "ZDLTreeModel::zdlNewNode / cannot place node" << refFileId << refId;
        return;
    }
    watch(node);
    m_tree->setUnSaved(refFileId, true);
    // A command or condition of our own needs its settings next: show it.
    if (sender == m_instanceId
        && (node->nodeType() == BaseNode::CommandNodeType
            || node->nodeType() == BaseNode::ConditionalNodeType))
        emit showNode(indexForNode(node));
}

void ZDLTreeModel::zdlMoveNode(QString sourceFileId, quint64 sourceId, QString refFileId, quint64 refId,
    ZDLTree::AttachMode mode, QString sender, bool ok)
{
    Q_UNUSED(sender)
    if (!ok)
        return;
    const BaseNodePtr source = findNode(sourceFileId, sourceId);
    const BaseNodePtr ref = findNode(refFileId, refId);
    if (!source || !ref || source == ref || source->nodeType() == BaseNode::FileNodeType)
        return;
    for (BaseNodePtr up = ref; up; up = up->parent()) {
        if (up == source)
            return;
    }
    takeOut(source);
    if (!place(ref, mode, source)) {
        qCDebug(lcCommonUi) << "ZDLTreeModel::zdlMoveNode / cannot place node" << refFileId << refId;
        return;
    }
    m_tree->setUnSaved(sourceFileId, true);
    m_tree->setUnSaved(refFileId, true);
}

void ZDLTreeModel::zdlRemoveNode(QString fileId, quint64 nodeId, QString sender, bool ok)
{
    Q_UNUSED(sender)
    if (!ok)
        return;
    const BaseNodePtr node = findNode(fileId, nodeId);
    if (!node || node->nodeType() == BaseNode::FileNodeType)
        return;
    takeOut(node);
    m_tree->setUnSaved(fileId, true);
}

void ZDLTreeModel::zdlResetNodes(QString fileId)
{
    const BaseNodePtr file = m_tree ? BaseNodePtr(m_tree->file(fileId)) : BaseNodePtr();
    if (file)
        nodeChanged(file);
}

void ZDLTreeModel::nodeChanged(BaseNodePtr node)
{
    const QModelIndex index = indexForNode(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

void ZDLTreeModel::takeOut(BaseNodePtr node)
{
    const QModelIndex index = indexForNode(node);
    if (!index.isValid())
        return;
    beginRemoveRows(index.parent(), index.row(), index.row());
    node->detach();
    endRemoveRows();
}

bool ZDLTreeModel::place(BaseNodePtr ref, ZDLTree::AttachMode mode, BaseNodePtr node)
{
    if (!ref || !node)
        return false;
    BaseNodePtr parentNode;
    int row = 0;
    if (mode == ZDLTree::Into) {
        parentNode = ref;
        row = ref->childCount();
    } else if (mode == ZDLTree::Before || mode == ZDLTree::After) {
        parentNode = ref->parent();
        if (!parentNode || parentNode == m_tree->root())
            return false;
        row = parentNode->indexOfChild(ref.data()) + (mode == ZDLTree::After ? 1 : 0);
    } else {
        return false;
    }
    beginInsertRows(indexForNode(parentNode), row, row);
    const bool inserted = BaseNode::insertChild(parentNode, row, node);
    endInsertRows();
    return inserted;
}
