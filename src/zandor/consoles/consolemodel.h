#pragma once

#include <QAbstractListModel>

class ConsoleObject;

// The Lua console's output lines, oldest first; the lines are the model's child objects and at
// most maxRows of them stay.
class ConsoleModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static const int maxRows = 500;

    explicit ConsoleModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    ConsoleObject* row(int row) const;

public slots:
    void consolePrint(QString text);
    void clear();
};
