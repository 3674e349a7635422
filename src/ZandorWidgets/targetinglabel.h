#pragma once

#include "desktop/windows.h"

#include <QLabel>
#include <QString>

#if defined(ZANDORWIDGETS_LIBRARY)
#define ZANDORWIDGETS_TARGET_EXPORT Q_DECL_EXPORT
#else
#define ZANDORWIDGETS_TARGET_EXPORT Q_DECL_IMPORT
#endif

// A label to pick a desktop window with: press the left button on it, drag the cross over any
// window (it gets a black outline) and release. The label then holds the picked window, the
// names of its top-level window and of the picked child, the program and whether it is 64-bit.
class ZANDORWIDGETS_TARGET_EXPORT TargetingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TargetingLabel(QWidget* parent = nullptr);
    ~TargetingLabel() override;

    QString name() const { return m_name; }
    QString classname() const { return m_classname; }
    QString executable() const { return m_executable; }
    QString childname() const { return m_childname; }
    QString childClassname() const { return m_childClassname; }
    bool isWin64() const { return m_isWin64; }
    HWND wnd() const { return m_wnd; }

signals:
    void targetUpdated();

private:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    QString m_name;
    QString m_classname;
    QString m_executable;
    QString m_childname;
    QString m_childClassname;
    bool m_isWin64 = false;
    HWND m_hoverWindow = 0;
    HWND m_wnd = 0;
};
