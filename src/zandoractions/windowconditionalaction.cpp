#include "windowconditionalaction.h"

#include "desktop/findwindows.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "windowconditionwidget.h"
#include "zandor/izandor6.h"

WindowConditionalAction::WindowConditionalAction(int subType, IZandor6* host, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_subType(subType)
{
}

IZandorAction::Return WindowConditionalAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (!node || !m_host)
        return Continue;
    const QString session = node->target()->session();
    if (session.isEmpty())
        return Return(evaluate(node, event));
    m_host->frontEndTrigger(node->fileId(), node->id(), event, session, QByteArray());
    return Continue;
}

void WindowConditionalAction::frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    Q_UNUSED(session)
    Q_UNUSED(payload)
    if (node && m_host)
        evaluate(node, event);
}

int WindowConditionalAction::evaluate(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    FindWindows finder;
    finder.fastMatch(node->target());
    const QObjectList matches = finder.children();
    bool holds = false;
    switch (m_subType) {
    case 13:
        holds = !matches.isEmpty();
        break;
    case 16:
        for (QObject* match : matches) {
            LRESULT state = 0;
            // A window that does not answer in time counts as not checked.
            if (SendMessageTimeout(qobject_cast<WindowObject*>(match)->wnd(), BM_GETCHECK, 0, 0,
                    SMTO_ABORTIFHUNG, CheckStateWaitMs, &state)
                && state == 1) {
                holds = true;
                break;
            }
        }
        break;
    case 17: {
        const HWND front = GetForegroundWindow();
        for (QObject* match : matches)
            holds = holds || (front && qobject_cast<WindowObject*>(match)->wnd() == front);
        break;
    }
    default:
        break;
    }
    const Nortavex::Action* action = node->action();
    if (holds)
        return m_host->triggerNode(action->fileGUID1(), action->lValue1(), event, nullptr);
    return m_host->triggerNode(action->fileGUID2(), action->lValue2(), event, nullptr);
}

QWidget* WindowConditionalAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    // A node of another kind gets no editor, like a missing one.
    auto command = qSharedPointerDynamicCast<Nortavex::CommandNode>(node);
    return command ? new WindowConditionWidget(command, m_host, parent) : nullptr;
}

void WindowConditionalAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int WindowConditionalAction::actionType()
{
    return 4;
}

int WindowConditionalAction::actionSubType()
{
    return m_subType;
}

QString WindowConditionalAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    switch (m_subType) {
    case 13:
        return tr("Flow Control/Window Exists");
    case 16:
        return tr("Flow Control/Checkbox Checked");
    case 17:
        return tr("Flow Control/Window Is Foreground");
    default:
        return QStringLiteral("Unknown");
    }
}
