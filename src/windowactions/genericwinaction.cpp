#include "genericwinaction.h"

#include "actionclickeddlg.h"
#include "actionvalues.h"
#include "desktop/findwindows.h"
#include "desktopjobs.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "targetxandydlg.h"
#include "winactiondevice.h"
#include "zandor/izandor6.h"

#include "windowactionslogging.h"
#include <QDataStream>
#include <QDebug>

namespace
{
// One absolute pointer move to a screen point, in the normalised units of the input queue.
void moveMouseTo(int x, int y)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0)
        return;
    SendMouseMoveAbsolute(int(qint64(x) * 65535 / width), int(qint64(y) * 65535 / height));
}
} // namespace

GenericWinAction::GenericWinAction(int type, IZandor6* host)
    : IWinAction(host)
    , m_type(type)
    , m_jobs(new DesktopJobs(this))
{
}

IZandorAction::Return GenericWinAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (!node)
        return Continue;
    if (node->target()->matchBy() & Nortavex::Target::RunInSessionFrontEnd)
        m_host->frontEndTrigger(node->fileId(), node->id(), event, node->target()->session(), QByteArray());
    else if (m_type == MouseMove || !DesktopJobs::needsBus(node->target()) || !runAside(node))
        frontEndTriggerCommand(node, event, QString(), QByteArray());
    return Continue;
}

bool GenericWinAction::runAside(QSharedPointer<Nortavex::CommandNode> node)
{
    // A program's controls may answer slowly: found and acted on beside the engine, while the
    // rest of the run waits for it; only the caption's Lua variable is set back here.
    const Nortavex::Action* action = node->action();
    const int x = WindowActionValues::readInt(action->iValue1());
    const int y = WindowActionValues::readInt(action->iValue2());
    const QString variable = action->sValue1();
    if (m_type == GetCaption && variable.isEmpty()) {
        qCDebug(lcWindowActions) << "GenericWinAction::inbound GetCaption / sValue1 is empty. abort";
        return true;
    }
    const std::shared_ptr<Nortavex::Target> target = DesktopJobs::copyTarget(node->target());
    auto captions = std::make_shared<QStringList>();
    const int type = m_type;
    return m_jobs->runAside(
        m_host,
        [type, target, x, y, captions]() {
            act(type, target.get(), x, y, [captions](HWND h) {
                // A buffer of 401 characters asked for at most 400: the last one is the terminator.
                captions->append(SendMessageGetText(h, 400));
            });
        },
        [this, variable, captions]() {
            for (const QString& caption : qAsConst(*captions))
                storeCaption(variable, caption);
        },
        DesktopJobs::laneOf(target.get()));
}

void GenericWinAction::frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    Q_UNUSED(event)
    Q_UNUSED(session)
    Q_UNUSED(payload)
    if (!node)
        return;
    const Nortavex::Action* action = node->action();
    const int x = WindowActionValues::readInt(action->iValue1());
    const int y = WindowActionValues::readInt(action->iValue2());
    WindowActionValues::readInt(action->iValue3()); // the screen number is stored but not used
    if (m_type == MouseMove) {
        moveMouseTo(x, y);
        return;
    }
    act(m_type, node->target(), x, y, [this, node](HWND h) { getCaption(node, h); });
}

void GenericWinAction::act(
    int type, const Nortavex::Target* target, int x, int y, const std::function<void(HWND)>& caption)
{
    FindWindows finder;
    if (!finder.fastMatch(target))
        return;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    for (QObject* child : finder.children()) {
        auto* window = qobject_cast<WindowObject*>(child);
        if (!window)
            continue;
        if (DesktopJobs::cancelled())
            return;
        const HWND h = window->wnd();
        RECT rect;
        switch (type) {
        case Click:
            PostMessage(h, WM_LBUTTONDOWN, 0, 0);
            PostMessage(h, WM_LBUTTONUP, 0, 0);
            break;
        case DoubleClick:
            PostMessage(h, WM_LBUTTONDOWN, 1, 0);
            PostMessage(h, WM_LBUTTONUP, 0, 0);
            PostMessage(h, WM_LBUTTONDBLCLK, 1, 0);
            PostMessage(h, WM_LBUTTONUP, 0, 0);
            break;
        case Show:
            ShowWindow(h, SW_SHOW);
            break;
        case Hide:
            ShowWindow(h, SW_HIDE);
            break;
        case Close:
            PostMessage(h, WM_CLOSE, 0, 0);
            break;
        case SetFocus: {
            if (IsIconic(h))
                ShowWindow(h, SW_RESTORE);
            const DWORD thread = GetWindowThreadProcessId(h, nullptr);
            if (thread == 0)
                break;
            const DWORD own = GetCurrentThreadId();
            const bool attach = thread != own;
            if (attach)
                AttachThreadInput(own, thread, 1);
            SetActiveWindow(h);
            SetForegroundWindow(h);
            if (attach)
                AttachThreadInput(own, thread, 0);
            break;
        }
        case Maximize:
            ShowWindow(h, SW_MAXIMIZE);
            break;
        case Minimize:
            ShowWindow(h, SW_MINIMIZE);
            break;
        case MoveWindow:
            SetWindowPos(h, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
            break;
        case SizeWindow:
            SetWindowPos(h, 0, 0, 0, x, y, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
            break;
        case CenterSize:
            SetWindowPos(h, 0, screenWidth / 2 - x / 2, screenHeight / 2 - y / 2, x, y,
                SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
            break;
        case Restore:
            ShowWindow(h, SW_RESTORE);
            break;
        case MoveWinRel:
            if (GetWindowRect(h, &rect))
                SetWindowPos(h, 0, rect.left + x, rect.top + y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
            break;
        case GetCaption:
            caption(h);
            break;
        case RelMouseMove:
            if (GetWindowRect(h, &rect)) {
                moveMouseTo(rect.left + x, rect.top + y);
                return;
            }
            break;
        default:
            break;
        }
    }
}

void GenericWinAction::getCaption(QSharedPointer<Nortavex::CommandNode> node, quint32 wnd)
{
    const QString variable = node->action()->sValue1();
    if (variable.isEmpty()) {
        qCDebug(lcWindowActions) << "GenericWinAction::inbound GetCaption / sValue1 is empty. abort";
        return;
    }
    // A buffer of 401 characters asked for at most 400: the last one is the terminator.
    storeCaption(variable, SendMessageGetText(wnd, 400));
}

void GenericWinAction::storeCaption(const QString& variable, const QString& caption)
{
    // The back end has the Lua state here; front ends hand the caption to it.
    if (m_host->isBackEnd()
        && WinActionDevice::setLuaGlobal(
            m_host, variable, caption, QStringLiteral("GenericWinAction::GetCaption")))
        return;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << variable << caption;
    emit outbound(WinActionDevice::SetLuaGlobal, payload);
}

QWidget* GenericWinAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = qSharedPointerDynamicCast<Nortavex::CommandNode>(node);
    if (!command) {
        qCDebug(lcWindowActions) << "GenericWinAction::showUI / not a command node.";
        return nullptr;
    }
    switch (m_type) {
    case Click:
    case DoubleClick:
    case Show:
    case Hide:
    case Close:
    case SetFocus:
    case Maximize:
    case Minimize:
    case Restore:
        return new ActionClickedDlg(parent, command, m_host);
    case MouseMove:
        return new TargetXAndYDlg(parent, command, m_host, false, false, false, true, false);
    case MoveWindow:
    case MoveWinRel:
    case RelMouseMove:
        return new TargetXAndYDlg(parent, command, m_host, false, true, false, true, false);
    case SizeWindow:
    case CenterSize:
        return new TargetXAndYDlg(parent, command, m_host, true, true, false, true, false);
    case GetCaption:
        return new TargetXAndYDlg(parent, command, m_host, true, true, true, false, false);
    default:
        return nullptr;
    }
}

void GenericWinAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int GenericWinAction::actionType()
{
    return 1;
}

int GenericWinAction::actionSubType()
{
    return m_type;
}

QString GenericWinAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    switch (m_type) {
    case Click:
        return tr("Window/Click");
    case DoubleClick:
        return tr("Window/DoubleClick");
    case Show:
        return tr("Window/Show");
    case Hide:
        return tr("Window/Hide");
    case Close:
        return tr("Window/Close");
    case SetFocus:
        return tr("Window/Set Focus");
    case Maximize:
        return tr("Window/Maximize");
    case Minimize:
        return tr("Window/Minimize");
    case MouseMove:
        return tr("Mouse/Set Position");
    case MoveWindow:
        return tr("Window/Move");
    case SizeWindow:
        return tr("Window/Resize");
    case CenterSize:
        return tr("Window/Center and Resize");
    case Restore:
        return tr("Window/Restore");
    case MoveWinRel:
        return tr("Window/Move Relative");
    case GetCaption:
        return tr("Window/Get Caption");
    case RelMouseMove:
        return tr("Mouse/Move Relative to Window");
    default:
        return tr("Window/UNKNOWN");
    }
}

void GenericWinAction::inbound(QByteArray message)
{
    Q_UNUSED(message)
}
