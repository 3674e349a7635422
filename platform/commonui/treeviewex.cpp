#include "commonui/treeviewex.h"

TreeviewEx::TreeviewEx(QWidget* parent)
    : QTreeView(parent)
{
}

TreeviewEx::~TreeviewEx() = default;

void TreeviewEx::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    emit nodeSelected(current, previous);
}
