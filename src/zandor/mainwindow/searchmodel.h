#pragma once

#include <QAbstractTableModel>
#include <QVector>

#include "searchresult.h"

// The result table of the node search: column 0 the kind's icon, column 1 the path name.
class SearchModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit SearchModel(QObject* parent = nullptr);
    ~SearchModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void addResult(quint64 id, QString fileId, QString pathName, int nodeType);
    void clear();
    // False for an invalid index or a row past the end; the out-parameters are then untouched.
    bool getNodeReference(QModelIndex index, QString& fileId, quint64& id) const;

private:
    QVector<SearchResultPtr> m_results;
};
