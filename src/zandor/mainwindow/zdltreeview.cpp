#include "zdltreeview.h"

#include "commonui/zdltreemodel.h"

#include <QDragMoveEvent>

ZDLTreeView::ZDLTreeView(QWidget* parent)
    : QTreeView(parent)
{
}

ZDLTreeView::~ZDLTreeView() = default;

Nortavex::ZDLTree::AttachMode ZDLTreeView::attachModeAt(const QRect& itemRect, int y)
{
    if (y - itemRect.top() < 2)
        return Nortavex::ZDLTree::Before;
    if (itemRect.bottom() - y < 2)
        return Nortavex::ZDLTree::After;
    return Nortavex::ZDLTree::Into;
}

void ZDLTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeView::dragMoveEvent(event);
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    const Nortavex::ZDLTree::AttachMode mode = attachModeAt(visualRect(index), event->pos().y());
    // Other models get no attach mode: only the node tree turns drops into requests.
    if (auto* treeModel = qobject_cast<ZDLTreeModel*>(model()))
        treeModel->dragMoveEvent(event, index, mode);
}

void ZDLTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    emit currentIndexChanged(current, previous);
}
