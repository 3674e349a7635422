#pragma once

#include "shared/zdltree.h"

#include <QModelIndex>
#include <QTreeView>

class QDragMoveEvent;

// The view of the node tree. It reports every change of the current row, and while something is
// dragged over a row it tells the node-tree model where the drop would attach: before the row
// over its top edge, after it over its bottom edge, into it anywhere else.
class ZDLTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit ZDLTreeView(QWidget* parent = nullptr);
    ~ZDLTreeView() override;

    // The attach mode for a drag at height `y` over a row drawn in `itemRect`: within the top two
    // pixel rows before, within the bottom two after, otherwise into.
    static Nortavex::ZDLTree::AttachMode attachModeAt(const QRect& itemRect, int y);

signals:
    void currentIndexChanged(QModelIndex current, QModelIndex previous);

protected:
    void dragMoveEvent(QDragMoveEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};
