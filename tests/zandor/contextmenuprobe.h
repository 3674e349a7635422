#pragma once

// Context menus of the front end's views, opened the way a right click opens them.

#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QTimer>
#include <QWidget>

// Opens the context menu through the view's request and reports which menu came up.
inline QMenu* menuShownFor(QWidget* view, QMenu* expected)
{
    QMenu* shown = nullptr;
    QTimer::singleShot(0, view, [&shown] {
        shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (shown)
            shown->close();
    });
    // Should no popup have opened, the menu's loop must still end.
    QTimer::singleShot(5000, expected, [expected] { expected->close(); });
    emit view->customContextMenuRequested(QPoint(10, 10));
    return shown;
}
