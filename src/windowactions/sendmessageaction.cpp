#include "sendmessageaction.h"

#include "actionvalues.h"
#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "desktop/windowmessages.h"
#include "desktop/windows.h"
#include "desktopjobs.h"
#include "script/ilua.h"
#include "script/luaparsestring.h"
#include "sendmessagedlg.h"
#include "shared/boundedread.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "zandor/izandor6.h"

#include "windowactionslogging.h"
#include <QDataStream>
#include <QDebug>

namespace
{
quint64 readNumber(const QString& text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    return ok ? value : 0;
}
} // namespace

SendMessageAction::SendMessageAction(int mode, IZandor6* host)
    : m_mode(mode)
    , m_host(host)
    , m_jobs(new DesktopJobs(this))
{
}

IZandorAction::Return SendMessageAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (!node || !m_host)
        return Continue;
    // The engine's Lua lock is held while the fields are read, and while a message to windows
    // found at once goes out.
    auto lua = m_host->getLua(QStringLiteral("SendMessageAction::triggerCommand"));
    if (!lua)
        return Continue;
    const Nortavex::Action* action = node->action();
    quint64 msg = 0;
    quint64 wParam = 0;
    quint64 lParam = 0;
    if (m_mode == Legacy) {
        const QStringList parts
            = Nortavex::Script::LuaParseString::parse(lua, action->sValue1()).split(QLatin1Char('\t'));
        if (parts.size() < 3) {
            m_host->log(IZandor6::Error, QStringLiteral("SendMessage"), tr("Invalid parameters."),
                node->fileId(), node->id());
            return Continue;
        }
        msg = readNumber(parts.at(0));
        wParam = readNumber(parts.at(1));
        lParam = readNumber(parts.at(2));
    } else {
        msg = readNumber(Nortavex::Script::LuaParseString::parse(lua, action->iValue1()));
        wParam = readNumber(Nortavex::Script::LuaParseString::parse(lua, action->iValue2()));
        lParam = readNumber(Nortavex::Script::LuaParseString::parse(lua, action->iValue3()));
    }
    const bool post = action->bValue2() == QLatin1String("1") || action->bValue2() == QLatin1String("TRUE");
    const Nortavex::Target* target = node->target();
    if ((target->matchBy() & Nortavex::Target::RunInSessionFrontEnd) && !target->session().isEmpty()
        && !FindWindows::currentSessionMatch(target)) {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << qint64(msg) << qint64(wParam) << qint64(lParam) << post;
        m_host->frontEndTrigger(node->fileId(), node->id(), event, target->session(), payload);
    } else if (DesktopJobs::needsBus(target)) {
        // A program's controls may answer slowly: found and told beside the engine, without the
        // Lua lock, while the rest of the run waits for it.
        lua.reset();
        const std::shared_ptr<Nortavex::Target> copy = DesktopJobs::copyTarget(target);
        auto delivery = std::make_shared<Delivery>();
        const bool aside = m_jobs->runAside(
            m_host,
            [copy, delivery, msg, wParam, lParam, post]() {
                *delivery = deliver(copy.get(), quint32(msg), quint32(wParam), quint32(lParam), post);
            },
            [this, node, copy, delivery]() { report(node, copy.get(), *delivery); },
            DesktopJobs::laneOf(copy.get()));
        if (!aside)
            go(node, quint32(msg), quint32(wParam), quint32(lParam), post);
    } else {
        go(node, quint32(msg), quint32(wParam), quint32(lParam), post);
    }
    return Continue;
}

void SendMessageAction::frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    Q_UNUSED(event)
    Q_UNUSED(session)
    QDataStream in(payload);
    qint64 msg = 0;
    qint64 wParam = 0;
    qint64 lParam = 0;
    bool post = false;
    if (!Nortavex::BoundedRead::readValues(in, msg, wParam, lParam, post)) {
        qCWarning(lcWindowActions)
            << "SendMessageAction::frontEndTriggerCommand / the message does not decode";
        return;
    }
    if (!node)
        return;
    go(node, quint32(msg), quint32(wParam), quint32(lParam), post);
}

void SendMessageAction::go(QSharedPointer<Nortavex::CommandNode> node, unsigned long msg,
    unsigned long wParam, unsigned long lParam, bool post)
{
    report(node, node->target(), deliver(node->target(), msg, wParam, lParam, post));
}

void SendMessageAction::report(const QSharedPointer<Nortavex::CommandNode>& node,
    const Nortavex::Target* target, const Delivery& delivery)
{
    if (!delivery.failure.isEmpty() && m_host && node) {
        m_host->log(IZandor6::Error, QStringLiteral("SendMessage"),
            QStringLiteral("SendMessageAction::go / %1: not delivered, %2")
                .arg(WindowActionValues::describeTarget(target), delivery.failure),
            node->fileId(), node->id());
    } else if (!delivery.matched) {
        qCDebug(lcWindowActions) << "SendMessageAction::go / matching failed.";
    }
}

SendMessageAction::Delivery SendMessageAction::deliver(
    const Nortavex::Target* target, unsigned long msg, unsigned long wParam, unsigned long lParam, bool post)
{
    Delivery delivery;
    // A program that does not answer leaves the message undelivered, which is told apart from
    // a window that is not there.
    const AccessibilityWatch watch;
    FindWindows finder;
    delivery.matched = finder.fastMatch(target);
    // A click a program's control did not take (another window lies over it, it has gone) is told,
    // not taken for done.
    const bool click = msg == BM_CLICK || msg == WM_COMMAND;
    bool refused = false;
    if (delivery.matched) {
        for (QObject* child : finder.children()) {
            if (DesktopJobs::cancelled())
                break;
            const HWND h = qobject_cast<WindowObject*>(child)->wnd();
            if (click && IsAccessibleHandle(h)) {
                LRESULT result = 0;
                // The same call as SendMessage's on a control, which tells whether it went.
                const bool taken = post
                    ? PostMessage(h, UINT(msg), WPARAM(wParam), LPARAM(lParam))
                    : SendMessageTimeout(h, UINT(msg), WPARAM(wParam), LPARAM(lParam), 0, 1000, &result);
                refused = refused || !taken;
            } else if (post) {
                PostMessage(h, UINT(msg), WPARAM(wParam), LPARAM(lParam));
            } else {
                SendMessage(h, UINT(msg), WPARAM(wParam), LPARAM(lParam));
            }
        }
    }
    if (watch.unanswered())
        delivery.failure = watch.reason();
    else if (refused)
        delivery.failure = QStringLiteral("the control did not take the click (another window lies over it, "
                                          "or it has gone)");
    return delivery;
}

QWidget* SendMessageAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = qSharedPointerDynamicCast<Nortavex::CommandNode>(node);
    return command ? new SendMessagedlg(parent, command, m_host, m_mode == Legacy) : nullptr;
}

void SendMessageAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int SendMessageAction::actionType()
{
    return 112;
}

int SendMessageAction::actionSubType()
{
    return m_mode;
}

QString SendMessageAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    switch (m_mode) {
    case Legacy:
        return tr("Window/SendMessage [legacy]");
    case Current:
        return tr("Window/SendMessage");
    default:
        return QStringLiteral("Unknown");
    }
}
