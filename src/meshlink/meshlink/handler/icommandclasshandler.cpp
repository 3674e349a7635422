#include "meshlink/handler/icommandclasshandler.h"
#include "meshlink/logging.h"

#include "meshlink/node.h"
#include "meshlink/transaction/commandtransaction.h"

#include <QDebug>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const int retryDelay = 100;
    const quint8 defaultTransmitOptions = 0xFF;
    const QString keyPollOnSet = QStringLiteral("pollOnSet");
    const QString keyPollTimer = QStringLiteral("pollTimer");
    const QString keyPollOnWakeup = QStringLiteral("pollOnWakeup");
}

ICommandClassHandler::ICommandClassHandler(QWeakPointer<Node> node)
    : m_node(node)
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &ICommandClassHandler::onShouldPoll);
}

ICommandClassHandler::~ICommandClassHandler()
{
    m_timer.stop();
}

void ICommandClassHandler::start() { }

void ICommandClassHandler::restart()
{
    loadPollSettings();
    start();
    applyPollTimer();
}

void ICommandClassHandler::setPollOnSet(bool on)
{
    m_pollOnSet = on;
    savePollSettings();
}

void ICommandClassHandler::setPollOnWakeup(bool on)
{
    m_pollOnWakeup = on;
    savePollSettings();
}

void ICommandClassHandler::setPollTimer(int ms)
{
    if (ms == m_pollTimer)
        return;
    m_pollTimer = ms;
    applyPollTimer();
    savePollSettings();
}

void ICommandClassHandler::applyPollTimer()
{
    if (m_pollTimer > 0 && canPoll()) {
        m_timer.setInterval(m_pollTimer);
        m_timer.start();
    } else if (m_timer.isActive()) {
        m_timer.stop();
    }
}

void ICommandClassHandler::onShouldPoll()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    if (!n->isListening()) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("ICommandClassHandler::onShouldPoll / node is sleeping, not polling.");
        return;
    }
    onPoll();
}

void ICommandClassHandler::loadPollSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    const QVariantMap map = n->handlerData(commandClassId()).toMap();
    if (map.contains(keyPollOnWakeup))
        m_pollOnWakeup = map.value(keyPollOnWakeup).toBool();
    if (map.contains(keyPollOnSet))
        m_pollOnSet = map.value(keyPollOnSet).toBool();
    if (map.contains(keyPollTimer))
        m_pollTimer = map.value(keyPollTimer).toInt();
}

void ICommandClassHandler::savePollSettings()
{
    QVariantMap map;
    map.insert(keyPollOnSet, m_pollOnSet);
    map.insert(keyPollTimer, m_pollTimer);
    map.insert(keyPollOnWakeup, m_pollOnWakeup);
    const QSharedPointer<Node> n = node();
    if (n)
        n->setHandlerData(commandClassId(), map);
}

void ICommandClassHandler::queueCommand(quint8 nodeId, quint8 endPointId, const QByteArray& payload,
    bool request, std::function<void(bool ok)> done)
{
    CommandTransaction::Callback callback = [done](bool ok, CommandPtr) {
        if (done)
            done(ok);
        return true;
    };
    CommandTransaction::Options o;
    o.retryDelay = retryDelay;
    o.tries = 2;
    o.request = request;
    o.nodeId = nodeId;
    o.endPointId = endPointId;
    o.data = payload;
    o.transmitOptions = defaultTransmitOptions;
    o.secure = m_secure;
    o.node = m_node;
    o.callback = callback;
    ICommandTransactionPtr tx(new CommandTransaction(o));
    emit queue(tx);
}

void ICommandClassHandler::queueCommandEx(quint8 nodeId, quint8 endPointId, const QByteArray& payload,
    quint8 replyCommandClass, quint8 replyCommand, std::function<void(bool ok, const QByteArray& reply)> done,
    int tries, int timeout)
{
    CommandTransaction::Callback callback = [done](bool ok, CommandPtr reply) {
        if (done) {
            if (ok && reply)
                done(true, reply->data());
            else
                done(false, QByteArray());
        }
        return true;
    };
    CommandTransaction::Options o;
    o.timeout = timeout;
    o.retryDelay = retryDelay;
    o.tries = tries;
    o.nodeId = nodeId;
    o.endPointId = endPointId;
    o.data = payload;
    o.transmitOptions = defaultTransmitOptions;
    o.secure = m_secure;
    o.node = m_node;
    o.callback = callback;
    o.replyCommandClass = replyCommandClass;
    o.replyCommand = replyCommand;
    ICommandTransactionPtr tx(new CommandTransaction(o));
    emit queue(tx);
}

} // namespace Meshlink
