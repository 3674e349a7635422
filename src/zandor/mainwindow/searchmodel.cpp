#include "searchmodel.h"

#include <QIcon>
#include <algorithm>

namespace
{

QString kindIcon(int nodeType)
{
    switch (nodeType) {
    case 1:
        return QStringLiteral(":/treeIcons/icons/window_sidebar.png");
    case 2:
        return QStringLiteral(":/treeIcons/icons/folder.png");
    case 3:
        return QStringLiteral(":/treeIcons/icons/wrench.png");
    case 4:
        return QStringLiteral(":/treeIcons/icons/remotecontrol.png");
    case 5:
        return QStringLiteral(":/treeIcons/icons/macronode.png");
    case 6:
        return QStringLiteral(":/treeIcons/icons/multieventnode.png");
    case 7:
        return QStringLiteral(":/treeIcons/icons/question_and_answer.png");
    default:
        return QString();
    }
}

} // namespace

SearchModel::SearchModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

SearchModel::~SearchModel() = default;

int SearchModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return m_results.size();
}

int SearchModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 2;
}

QVariant SearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_results.size())
        return QVariant();
    const SearchResultPtr& result = m_results.at(index.row());
    if (index.column() == 0 && role == Qt::DecorationRole) {
        const QString icon = kindIcon(result->nodeType());
        return icon.isEmpty() ? QVariant() : QVariant(QIcon(icon));
    }
    if (index.column() == 1 && role == Qt::DisplayRole)
        return result->pathName();
    return QVariant();
}

QVariant SearchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return QString();
    if (section == 1)
        return tr("Name");
    return QVariant();
}

void SearchModel::sort(int column, Qt::SortOrder order)
{
    beginResetModel();
    const bool ascending = order == Qt::AscendingOrder;
    if (column == 0) {
        std::sort(m_results.begin(), m_results.end(),
            [ascending](const SearchResultPtr& a, const SearchResultPtr& b) {
                return ascending ? a->nodeType() < b->nodeType() : b->nodeType() < a->nodeType();
            });
    } else if (column == 1) {
        std::sort(m_results.begin(), m_results.end(),
            [ascending](const SearchResultPtr& a, const SearchResultPtr& b) {
                return ascending ? a->pathName() < b->pathName() : b->pathName() < a->pathName();
            });
    }
    endResetModel();
}

void SearchModel::addResult(quint64 id, QString fileId, QString pathName, int nodeType)
{
    const int row = m_results.size();
    beginInsertRows(QModelIndex(), row, row);
    m_results.append(SearchResultPtr::create(id, fileId, pathName, nodeType));
    endInsertRows();
}

void SearchModel::clear()
{
    beginResetModel();
    m_results = QVector<SearchResultPtr>();
    endResetModel();
}

bool SearchModel::getNodeReference(QModelIndex index, QString& fileId, quint64& id) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_results.size())
        return false;
    const SearchResultPtr& result = m_results.at(index.row());
    fileId = result->fileId();
    id = result->id();
    return true;
}
