#include "alllinktablemodel.h"

#include <QBrush>
#include <QColor>

ALLLinkTableModel::ALLLinkTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// A flat table: the row count is the same whichever parent is asked about.
int ALLLinkTableModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return m_records.size();
}

int ALLLinkTableModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 3;
}

QVariant ALLLinkTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_records.size())
        return QVariant();
    const AllLinkRecordPtr& record = m_records.at(index.row());
    if (!record)
        return QVariant();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return record->address()->toString();
        case 1:
            return QString::number(record->group());
        case 2:
            return record->isController() ? QStringLiteral("C") : QStringLiteral("R");
        default:
            return QVariant();
        }
    }
    if (role == Qt::BackgroundRole && !record->isInUse())
        return QBrush(QColor(255, 0, 0, 100));
    return QVariant();
}

QVariant ALLLinkTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Address");
    case 1:
        return tr("G");
    case 2:
        return tr("T");
    default:
        return QVariant();
    }
}

void ALLLinkTableModel::setRecords(const QList<AllLinkRecordPtr>& records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}
