#include "windowconditionalaction.h"

#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "windowconditionwidget.h"
#include "zandor/izandor6.h"

#include <QStringList>

namespace
{
// The target as a log row names it: its window and control.
QString describe(const Nortavex::Target* target)
{
    QStringList parts;
    if (!target->name().isEmpty())
        parts << QStringLiteral("window \"%1\"").arg(target->name());
    else if (!target->executable().isEmpty())
        parts << QStringLiteral("program \"%1\"").arg(target->executable());
    if (!target->childName().isEmpty())
        parts << QStringLiteral("control \"%1\"").arg(target->childName());
    if (!target->childClassName().isEmpty())
        parts << QStringLiteral("role \"%1\"").arg(target->childClassName());
    return parts.join(QStringLiteral(", "));
}
} // namespace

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
    // A program that did not answer in time leaves the test unknown: neither node runs, and the
    // log says why, as the window condition does.
    const AccessibilityWatch watch;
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
    if (watch.unanswered()) {
        m_host->log(IZandor6::Error, QStringLiteral("Flow Control"),
            QStringLiteral("WindowConditionalAction::evaluate / %1: %2")
                .arg(describe(node->target()), watch.reason()),
            node->fileId(), node->id());
        return Continue;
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
