#include "targetinglabel.h"

#include "desktop/findwindows.h"

#include <QApplication>
#include <QMouseEvent>

TargetingLabel::TargetingLabel(QWidget* parent)
    : QLabel(parent)
{
}

TargetingLabel::~TargetingLabel()
{
    if (m_hoverWindow)
        RedrawWindow(m_hoverWindow);
}

void TargetingLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        QApplication::setOverrideCursor(Qt::CrossCursor);
    QLabel::mousePressEvent(event);
}

void TargetingLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    event->ignore();
    const QPoint global = mapToGlobal(event->pos());
    const HWND under = WindowFromPoint(POINT { global.x(), global.y() });
    if (m_hoverWindow && m_hoverWindow != under)
        RedrawWindow(m_hoverWindow);
    m_hoverWindow = under;
    if (!under)
        return;
    RECT client;
    if (GetClientRect(under, &client))
        FrameRect(under, &client);
    QLabel::mouseMoveEvent(event);
}

void TargetingLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QApplication::restoreOverrideCursor();
    if (m_hoverWindow)
        RedrawWindow(m_hoverWindow);
    m_wnd = m_hoverWindow;
    m_hoverWindow = 0;
    HWND root = 0;
    for (HWND up = m_wnd ? GetParent(m_wnd) : 0; up; up = GetParent(up))
        root = up;
    m_executable = FindWindows::getExecutableName(m_wnd);
    if (root) {
        m_name = FindWindows::getWindowName(root);
        m_classname = FindWindows::getClassName(root);
        m_childname = FindWindows::getWindowName(m_wnd);
        m_childClassname = FindWindows::getClassName(m_wnd);
    } else {
        m_name = FindWindows::getWindowName(m_wnd);
        m_classname = FindWindows::getClassName(m_wnd);
        m_childname.clear();
        m_childClassname.clear();
    }
    m_isWin64 = FindWindows::isWin64(m_executable);
    emit targetUpdated();
    QLabel::mouseReleaseEvent(event);
}
