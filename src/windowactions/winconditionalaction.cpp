#include "winconditionalaction.h"

#include "desktop/accessibility.h"

#include "actionvalues.h"
#include "desktop/findwindows.h"
#include "shared/action.h"
#include "shared/boundedread.h"
#include "shared/conditionalnode.h"
#include "winconditionaldlg.h"
#include "zandor/izandor6.h"

#include "windowactionslogging.h"
#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

namespace
{
QByteArray kindOnly(qint32 kind)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kind;
    return bytes;
}

bool readInvert(const QString& text)
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value != 0;
}
} // namespace

WinConditionalAction::WinConditionalAction(IZandor6* host)
    : m_host(host)
{
    if (m_host && m_host->isBackEnd()) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &WinConditionalAction::ping);
        m_timer->start(30000);
        // Deferred one turn so that the device has connected the channel before the first ping.
        QTimer::singleShot(0, this, &WinConditionalAction::ping);
    } else {
        QTimer::singleShot(0, this, &WinConditionalAction::pong);
    }
}

WinConditionalAction::~WinConditionalAction() = default;

QDateTime WinConditionalAction::now() const
{
    return QDateTime::currentDateTime();
}

void WinConditionalAction::send(const QByteArray& message)
{
    emit outbound(193, 1, message);
}

void WinConditionalAction::ping()
{
    send(kindOnly(Ping));
    const QDateTime current = now();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it.value().secsTo(current) > SessionLifetimeSeconds)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

void WinConditionalAction::pong()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(Pong) << FindWindows::currentSession();
    send(bytes);
}

void WinConditionalAction::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    if (deviceId != 193 || msgId != 1)
        return;
    QDataStream in(message);
    qint32 kind = -1;
    if (!Nortavex::BoundedRead::readValue(in, kind)) {
        qCWarning(lcWindowActions) << "WinConditionalAction::inbound / a message does not decode";
        return;
    }
    switch (kind) {
    case Request: {
        Nortavex::Action action;
        Nortavex::Target target;
        if (!Nortavex::BoundedRead::readValues(in, action, target)) {
            qCWarning(lcWindowActions) << "WinConditionalAction::inbound / a request does not decode";
            return;
        }
        if (!FindWindows::currentSessionMatch(&target))
            return;
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << qint32(Reply) << testAction(&action, &target);
        send(bytes);
        break;
    }
    case Reply: {
        bool reply = false;
        if (!Nortavex::BoundedRead::readValue(in, reply)) {
            qCWarning(lcWindowActions) << "WinConditionalAction::inbound / a reply does not decode";
            return;
        }
        m_reply = reply;
        m_answered = true;
        break;
    }
    case Ping:
        if (!m_host->isBackEnd())
            pong();
        break;
    case Pong:
        if (m_host->isBackEnd()) {
            QString session;
            if (Nortavex::BoundedRead::readValue(in, session))
                m_sessions[session] = now();
            else
                qCWarning(lcWindowActions) << "WinConditionalAction::inbound / an answer does not decode";
        }
        break;
    default:
        break;
    }
}

bool WinConditionalAction::testConditional(
    QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!node)
        return false;
    const Nortavex::Action* action = node->action();
    const Nortavex::Target* target = node->target();
    const bool remote = !target->session().isEmpty()
        && (target->matchBy() & Nortavex::Target::RunInSessionFrontEnd)
        && !FindWindows::currentSessionMatch(target);
    if (!remote) {
        // A program that did not answer in time leaves the condition unknown: it does not hold,
        // inverted or not, and the log says why.
        const AccessibilityWatch watch;
        const bool holds = testAction(action, target);
        if (!watch.unanswered())
            return holds;
        if (m_host)
            m_host->log(IZandor6::Error, QStringLiteral("Window/Conditional"),
                QStringLiteral("WinConditionalAction::testConditional / %1: %2")
                    .arg(WindowActionValues::describeTarget(target), watch.reason()),
                node->fileId(), node->id());
        return false;
    }
    if (!m_sessions.contains(target->session())) {
        qCDebug(lcWindowActions).noquote()
            << "WinConditionalAction::testConditional / session not connected. " + target->session();
        return false;
    }
    m_answered = false;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(Request) << *action << *target;
    send(bytes);
    QElapsedTimer watch;
    watch.start();
    while (!m_answered && watch.elapsed() < ReplyWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_answered ? m_reply : false;
}

bool WinConditionalAction::testAction(const Nortavex::Action* action, const Nortavex::Target* target)
{
    const int type = WindowActionValues::readInt(action->iValue1());
    const bool invert = readInvert(action->bValue1());
    FindWindows finder;
    bool found = false;
    if (type == 1) {
        found = finder.fastMatch(target) && !finder.children().isEmpty();
    } else if (type == 2) {
        WindowObject* front = finder.getForegroundWindow();
        found = front && front->match(target, true);
    } else {
        qCDebug(lcWindowActions) << "WinConditionalAction::testConditional / incorrect ct.";
        return false;
    }
    return invert ? !found : found;
}

QWidget* WinConditionalAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto conditional = qSharedPointerDynamicCast<Nortavex::ConditionalNode>(node);
    return conditional ? new WinConditionalDlg(parent, conditional, m_host) : nullptr;
}

void WinConditionalAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(target)
    if (action)
        action->setiValue1(QStringLiteral("1"));
}

int WinConditionalAction::actionType()
{
    return 193;
}

int WinConditionalAction::actionSubType()
{
    return 1;
}

QString WinConditionalAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 7;
    return tr("Window/Conditional");
}
