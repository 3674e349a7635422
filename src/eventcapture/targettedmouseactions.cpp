#include "targettedmouseactions.h"

#include "desktop/findwindows.h"
#include "sendmessageaction.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "targettedmousedlg.h"
#include "zandor/izandor6.h"

#include "eventcapturelogging.h"
#include <QDebug>

namespace
{
struct Step {
    UINT message;
    WPARAM button; // the button's own MK_ flag, added to the held keys; 0 on releases
};

QList<Step> sequence(int type)
{
    switch (type) {
    case TargettedMouseActions::LeftClick:
        return { { WM_LBUTTONDOWN, MK_LBUTTON }, { WM_LBUTTONUP, 0 } };
    case TargettedMouseActions::RightClick:
        return { { WM_RBUTTONDOWN, MK_RBUTTON }, { WM_RBUTTONUP, 0 } };
    case TargettedMouseActions::LeftDblClick:
        return { { WM_LBUTTONDOWN, MK_LBUTTON }, { WM_LBUTTONUP, 0 }, { WM_LBUTTONDBLCLK, MK_LBUTTON },
            { WM_LBUTTONUP, 0 } };
    case TargettedMouseActions::RightDblClick:
        return { { WM_RBUTTONDOWN, MK_RBUTTON }, { WM_RBUTTONUP, 0 }, { WM_RBUTTONDBLCLK, MK_RBUTTON },
            { WM_RBUTTONUP, 0 } };
    case TargettedMouseActions::MiddleClick:
        return { { WM_MBUTTONDOWN, MK_MBUTTON }, { WM_MBUTTONUP, 0 } };
    case TargettedMouseActions::MiddleDblClick:
        return { { WM_MBUTTONDOWN, MK_MBUTTON }, { WM_MBUTTONUP, 0 }, { WM_MBUTTONDBLCLK, MK_MBUTTON },
            { WM_MBUTTONUP, 0 } };
    default:
        return {};
    }
}
} // namespace

TargettedMouseActions::TargettedMouseActions(TMAType type, IZandor6* host)
    : m_type(type)
    , m_host(host)
{
}

IZandorAction::Return TargettedMouseActions::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (node && !Nortavex::SendMessageAction::handOverToSession(m_host, node, event))
        clickTarget(node);
    return Continue;
}

void TargettedMouseActions::frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    Q_UNUSED(event)
    Q_UNUSED(session)
    Q_UNUSED(payload)
    if (node)
        clickTarget(node);
}

void TargettedMouseActions::clickTarget(QSharedPointer<Nortavex::CommandNode> node)
{
    const Nortavex::Action* action = node->action();
    const int x = action->iValue1().toInt(nullptr, 10);
    const int y = action->iValue2().toInt(nullptr, 10);
    const WPARAM keys = WPARAM(action->iValue3().toInt(nullptr, 10));
    const LPARAM lParam = MAKELPARAM(x, y);
    FindWindows finder;
    if (!finder.fastMatch(node->target()))
        return;
    const QList<Step> steps = sequence(m_type);
    for (QObject* child : finder.children()) {
        auto* window = qobject_cast<WindowObject*>(child);
        if (!window)
            continue;
        for (const Step& step : steps)
            PostMessage(window->wnd(), step.message, keys | step.button, lParam);
    }
}

QWidget* TargettedMouseActions::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = qSharedPointerDynamicCast<Nortavex::CommandNode>(node);
    if (!command) {
        qCDebug(lcEventCapture).noquote() << "TargettedMouseActions::createUI failed.";
        return nullptr;
    }
    return new TargettedMouseDlg(command, parent);
}

void TargettedMouseActions::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int TargettedMouseActions::actionType()
{
    return 3;
}

int TargettedMouseActions::actionSubType()
{
    return m_type;
}

QString TargettedMouseActions::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    switch (m_type) {
    case LeftClick:
        return tr("Mouse/Targeted Left Click");
    case RightClick:
        return tr("Mouse/Targeted Right Click");
    case LeftDblClick:
        return tr("Mouse/Targeted Left double Click");
    case RightDblClick:
        return tr("Mouse/Targeted Right double Click");
    case MiddleClick:
        return tr("Mouse/Targeted Middle Click");
    case MiddleDblClick:
        return tr("Mouse/Targeted Middle Double Click");
    }
    return QString();
}
