#pragma once

#include "iwinaction.h"

#include "desktop/windows.h"

#include <functional>

class DesktopJobs;

namespace Nortavex
{
class Target;
}

// The window and mouse actions of device 1, one instance per type. With the target's bit 0x100
// the work runs in the front end of the target's session, otherwise here; in the engine, a target
// that names a child control is found and acted on beside the engine, and the rest of the run
// waits for it.
class GenericWinAction : public IWinAction
{
    Q_OBJECT

public:
    enum WinActionType {
        Click = 1,
        DoubleClick = 2,
        Show = 3,
        Hide = 4,
        Close = 5,
        SetFocus = 6,
        Maximize = 8,
        Minimize = 9,
        MouseMove = 10,
        MoveWindow = 11,
        SizeWindow = 12,
        CenterSize = 13,
        Restore = 14,
        MoveWinRel = 15,
        GetCaption = 16,
        RelMouseMove = 17,
    };
    Q_ENUM(WinActionType)

    GenericWinAction(int type, IZandor6* host);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

public slots:
    void inbound(QByteArray message) override;

private:
    // Suspends the run and does the work on the desktop thread; false when the run cannot wait.
    bool runAside(QSharedPointer<Nortavex::CommandNode> node);
    // The work on the target's windows, on any thread; GetCaption hands each window to caption.
    static void act(
        int type, const Nortavex::Target* target, int x, int y, const std::function<void(HWND)>& caption);
    void getCaption(QSharedPointer<Nortavex::CommandNode> node, quint32 wnd);
    void storeCaption(const QString& variable, const QString& caption);

    int m_type;
    DesktopJobs* m_jobs;
};
