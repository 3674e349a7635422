#pragma once

#include "alllinkrecord.h"

#include <QAbstractTableModel>
#include <QList>

// A table of link records: address, group and whether the record makes its owner a controller
// ("C") or a responder ("R"); records not in use are tinted red.
class ALLLinkTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ALLLinkTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QList<AllLinkRecordPtr> records() const { return m_records; }
    void setRecords(const QList<AllLinkRecordPtr>& records);

private:
    QList<AllLinkRecordPtr> m_records;
};
