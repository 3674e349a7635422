#include "sendmessageaction.h"

#include "desktop/findwindows.h"
#include "sendmessagedlg.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "zandor/izandor6.h"

#include "eventcapturelogging.h"
#include <QCoreApplication>
#include <QDebug>

namespace Nortavex
{

SendMessageAction::SendMessageAction(IZandor6* host)
    : m_host(host)
{
}

IZandorAction::Return SendMessageAction::triggerCommand(
    QSharedPointer<CommandNode> node, QSharedPointer<Event> event)
{
    if (node && !handOverToSession(m_host, node, event))
        sendToTarget(node);
    return Continue;
}

bool SendMessageAction::handOverToSession(
    IZandor6* host, QSharedPointer<CommandNode> node, QSharedPointer<Event> event)
{
    const QString session = node->target()->session();
    if (session.isEmpty())
        return false;
    if (host)
        host->frontEndTrigger(node->fileId(), node->id(), event, session, QByteArray());
    return true;
}

void SendMessageAction::frontEndTriggerCommand(QSharedPointer<CommandNode> node, QSharedPointer<Event> event,
    const QString& session, const QByteArray& payload)
{
    Q_UNUSED(event)
    Q_UNUSED(session)
    Q_UNUSED(payload)
    if (node)
        sendToTarget(node);
}

void SendMessageAction::sendToTarget(QSharedPointer<CommandNode> node)
{
    FindWindows finder;
    if (!finder.fastMatch(node->target()))
        return;
    for (QObject* child : finder.children()) {
        auto* window = qobject_cast<WindowObject*>(child);
        if (!window)
            continue;
        // Read afresh for every window, as a user may edit the node meanwhile.
        const Action* action = node->action();
        const UINT message = UINT(quint64(action->sValue1().toLongLong(nullptr, 10)) & 0xFFFFFFFFu);
        const WPARAM wParam = WPARAM(action->sValue2().toLongLong(nullptr, 10));
        const LPARAM lParam = LPARAM(action->sValue3().toLongLong(nullptr, 10));
        switch (action->iValue1().toInt(nullptr, 10)) {
        case 0:
            SendMessage(window->wnd(), message, wParam, lParam);
            break;
        case 1:
            PostMessage(window->wnd(), message, wParam, lParam);
            break;
        default:
            break;
        }
    }
}

QWidget* SendMessageAction::createUI(QWidget* parent, QSharedPointer<BaseNode> node)
{
    auto command = qSharedPointerDynamicCast<CommandNode>(node);
    if (!command) {
        qCDebug(lcEventCapture).noquote()
            << "Nortavex::SendMessageAction::createUI / not a Nortavex::CommandNode";
        return nullptr;
    }
    return new SendMessageDlg(command, parent);
}

void SendMessageAction::initAction(Action* action, Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int SendMessageAction::actionType()
{
    return 3;
}

int SendMessageAction::actionSubType()
{
    return 10;
}

QString SendMessageAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return QCoreApplication::translate("SendMessageAction", "Command Capture");
}

} // namespace Nortavex
