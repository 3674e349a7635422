#include "iconcontentmodel.h"

#include <QIcon>
#include <QtHelp/QHelpContentModel>

IconContentModel::IconContentModel(QHelpContentModel* contentModel, QObject* parent)
    : QAbstractItemModel(parent)
    , m_model(contentModel)
{
    connect(m_model, &QHelpContentModel::contentsCreationStarted, this,
        &IconContentModel::contentsCreationStarted);
    connect(m_model, &QHelpContentModel::contentsCreated, this, &IconContentModel::onContentsCreated);
}

IconContentModel::~IconContentModel() = default;

QModelIndex IconContentModel::toContent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    // The content model makes its indexes itself: walk down to the item from the top.
    QList<int> rows;
    for (auto* item = static_cast<QHelpContentItem*>(index.internalPointer()); item && item->parent();
         item = item->parent())
        rows.prepend(item->row());
    QModelIndex found;
    for (int row : qAsConst(rows))
        found = m_model->index(row, 0, found);
    return found.sibling(found.row(), index.column());
}

QModelIndex IconContentModel::index(int row, int column, const QModelIndex& parent) const
{
    const QModelIndex item = m_model->index(row, column, toContent(parent));
    if (!item.isValid())
        return QModelIndex();
    return createIndex(row, column, item.internalPointer());
}

QModelIndex IconContentModel::parent(const QModelIndex& child) const
{
    const QModelIndex item = m_model->parent(toContent(child));
    if (!item.isValid())
        return QModelIndex();
    return createIndex(item.row(), 0, item.internalPointer());
}

int IconContentModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return m_model->rowCount(toContent(parent));
}

int IconContentModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 1;
}

QVariant IconContentModel::data(const QModelIndex& index, int role) const
{
    const QModelIndex item = toContent(index);
    if (role == Qt::DecorationRole && index.column() == 0)
        return QIcon(m_model->hasChildren(item) ? QStringLiteral(":/treeIcons/icons/book_blue.png")
                                                : QStringLiteral(":/treeIcons/icons/document.png"));
    return m_model->data(item, role);
}

void IconContentModel::contentsCreationStarted()
{
    beginResetModel();
}

void IconContentModel::onContentsCreated()
{
    endResetModel();
}
