#pragma once

#include <QModelIndex>
#include <QTreeView>

// A tree view that reports every change of its current row.
class TreeviewEx : public QTreeView
{
    Q_OBJECT

public:
    explicit TreeviewEx(QWidget* parent = nullptr);
    ~TreeviewEx() override;

signals:
    void nodeSelected(QModelIndex current, QModelIndex previous);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};
