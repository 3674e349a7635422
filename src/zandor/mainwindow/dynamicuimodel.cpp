#include "dynamicuimodel.h"
#include "dynamicuinode.h"

#include "shared/streamhelpers.h"

#include <QDebug>
#include <QIcon>
#include <QMimeData>
#include "zandorlogging.h"

namespace
{
const QString folderIcon = QStringLiteral(":/treeIcons/icons/folder.png");
}

DynamicUIModel::DynamicUIModel(const QString& iconPath, QObject* parent)
    : QAbstractItemModel(parent)
    , m_iconPath(iconPath)
{
}

DynamicUIModel::~DynamicUIModel() = default;

void DynamicUIModel::setHeader(const QString& header)
{
    m_header = header;
}

QList<DynamicUINode*> DynamicUIModel::rowsOf(const QObject* parent) const
{
    // Only nodes are rows: anything else a user parents to the model stays out of the tree.
    QList<DynamicUINode*> rows;
    for (QObject* child : (parent ? parent : this)->children()) {
        if (auto* node = qobject_cast<DynamicUINode*>(child))
            rows.append(node);
    }
    return rows;
}

const QObject* DynamicUIModel::holderOf(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return this;
    return static_cast<const DynamicUINode*>(parent.internalPointer());
}

bool DynamicUIModel::addNode(DynamicUINode* node)
{
    if (!node) {
        qCDebug(lcFrontEnd) << "DynamicUIModel::addNode / no node.";
        return false;
    }
    const QStringList parts = node->fullName().split(QLatin1Char('/'));
    QObject* current = this;
    QModelIndex currentIndex;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const bool last = i == parts.size() - 1;
        const QList<DynamicUINode*> rows = rowsOf(current);
        int found = -1;
        for (int row = 0; row < rows.size(); ++row) {
            if (rows.at(row)->name() == part) {
                found = row;
                break;
            }
        }
        if (found >= 0) {
            if (last) {
                // The first action with a path wins; the model owns the one left out.
                if (!node->parent())
                    node->deleteLater();
                return false;
            }
            current = rows.at(found);
            currentIndex = index(found, 0, currentIndex);
            continue;
        }
        const int row = rows.size();
        beginInsertRows(currentIndex, row, row);
        DynamicUINode* child = node;
        if (last) {
            node->setParent(current);
            node->setFolder(false);
        } else {
            child = new DynamicUINode(current);
            child->setFolder(true);
        }
        child->setName(part);
        endInsertRows();
        current = child;
        currentIndex = index(row, 0, currentIndex);
    }
    return true;
}

void DynamicUIModel::clear()
{
    beginResetModel();
    for (DynamicUINode* node : rowsOf(this)) {
        node->setParent(nullptr);
        node->deleteLater();
    }
    endResetModel();
}

QByteArray DynamicUIModel::encode(const DynamicUINode* node)
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << qint64(node->actionType()) << qint64(node->actionSubType()) << qint64(node->nodeType())
            << node->name();
    stream.reset();
    return bytes;
}

QModelIndex DynamicUIModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0 || parent.column() > 0)
        return QModelIndex();
    const QList<DynamicUINode*> rows = rowsOf(holderOf(parent));
    if (row >= rows.size())
        return QModelIndex();
    return createIndex(row, column, rows.at(row));
}

QModelIndex DynamicUIModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    auto* node = static_cast<DynamicUINode*>(index.internalPointer());
    auto* parentNode = qobject_cast<DynamicUINode*>(node->parent());
    // Top-level rows hang off the model itself.
    if (!parentNode)
        return QModelIndex();
    const int row = rowsOf(parentNode->parent()).indexOf(parentNode);
    if (row < 0)
        return QModelIndex();
    return createIndex(row, 0, parentNode);
}

int DynamicUIModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return rowsOf(holderOf(parent)).size();
}

int DynamicUIModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 1;
}

QVariant DynamicUIModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    auto* node = static_cast<DynamicUINode*>(index.internalPointer());
    switch (role) {
    case Qt::DisplayRole:
        return node->name();
    case Qt::DecorationRole:
        return QIcon(node->folder() ? folderIcon : m_iconPath);
    default:
        return QVariant();
    }
}

QVariant DynamicUIModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return QVariant();
}

QStringList DynamicUIModel::mimeTypes() const
{
    return { mimeType() };
}

QMimeData* DynamicUIModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || index.model() != this)
            continue;
        auto* node = static_cast<DynamicUINode*>(index.internalPointer());
        if (node->folder())
            continue;
        auto* mime = new QMimeData;
        mime->setData(mimeType(), encode(node));
        return mime;
    }
    return nullptr;
}

Qt::DropActions DynamicUIModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::ItemFlags DynamicUIModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    if (index.isValid() && !static_cast<DynamicUINode*>(index.internalPointer())->folder())
        result |= Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    return result;
}
