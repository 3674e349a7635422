#include "meshlink/transaction/commandtransaction.h"
#include "meshlink/logging.h"

#include "meshlink/logsafe.h"
#include "meshlink/node.h"

#include <QDebug>

namespace Meshlink
{

CommandTransaction::CommandTransaction(Options o)
    : ICommandTransaction(o.timeout, o.retryDelay, o.tries, o.secure)
    , m_node(o.node)
    , m_hadNode(!o.node.isNull())
    , m_callback(std::move(o.callback))
    , m_replyCommandClass(o.replyCommandClass)
    , m_replyCommand(o.replyCommand)
    , m_nodeId(o.nodeId)
    , m_endPointId(o.endPointId)
{
    m_command.reset(new Command(o.request, o.nodeId, o.endPointId, o.data, o.transmitOptions, o.secure, {}));
    m_callbacks = m_command->createCallback();
    if (m_replyCommandClass == 0 && m_replyCommand == 0) {
        m_callbacks->function = [this](bool ok, quint8) {
            stopTiming();
            call(ok, CommandPtr());
            emit done(this);
        };
    } else {
        // A command that did not get through will bring no reply: this try is over now.
        m_callbacks->function = [this](bool ok, quint8) {
            if (!ok && m_timeoutTimer.isActive()) {
                m_timeoutTimer.stop();
                onTimeout();
            }
        };
    }
}

CommandTransaction::CommandTransaction(int timeout, int retryDelay, int tries, bool request, quint8 nodeId,
    quint8 endPointId, QByteArray data, quint8 transmitOptions, bool secure, QWeakPointer<Node> node,
    Callback callback, quint8 replyCommandClass, quint8 replyCommand)
    : CommandTransaction(Options { timeout, retryDelay, tries, request, nodeId, endPointId, std::move(data),
        transmitOptions, secure, std::move(node), std::move(callback), replyCommandClass, replyCommand })
{
}

QString CommandTransaction::description() const
{
    return QStringLiteral("%1 to %2.%3, waiting for %4")
        .arg(commandName(m_command->commandClass(), m_command->command()))
        .arg(m_nodeId)
        .arg(m_endPointId)
        .arg(commandName(m_replyCommandClass, m_replyCommand));
}

void CommandTransaction::transmit()
{
    // Timed from before the send: a transmission that fails at once ends this try at once.
    restartTiming();
    // Each transmission's result counts, not only the first one's.
    m_command->setCallbacks(m_callbacks);
    emit send(m_command);
}

void CommandTransaction::cancel()
{
    m_command->cancel();
}

void CommandTransaction::abandon()
{
    stopTiming();
    // The cancelled command reports its failed transmission: that must not be a second outcome.
    if (m_callbacks)
        m_callbacks->function = nullptr;
    cancel();
    failed();
}

bool CommandTransaction::handleReply(CommandPtr reply)
{
    if (!reply || reply->commandClass() != m_replyCommandClass || reply->command() != m_replyCommand)
        return false;
    // A reply counts only when it comes from the node that was asked.
    if (reply->nodeId() != m_nodeId)
        return false;
    if (m_replyCommandClass == 0 && m_replyCommand == 0)
        return false;
    if (call(true, reply)) {
        stopTiming();
        emit done(this);
    } else
        restartTiming();
    return true;
}

void CommandTransaction::failed()
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("CommandTransaction::failed / ")
                                  << QStringLiteral("%1 to %2")
                                         .arg(commandName(m_command->commandClass(), m_command->command()))
                                         .arg(m_nodeId);
    call(false, CommandPtr());
    emit done(this);
}

bool CommandTransaction::call(bool ok, CommandPtr reply)
{
    if (m_hadNode && !m_node.toStrongRef()) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("CommandTransaction::call / call with no node around.");
        return true;
    }
    if (m_callback)
        return m_callback(ok, reply);
    qCDebug(lcMeshlink).noquote() << QStringLiteral("CommandTransaction::call /  no callback.");
    return true;
}

} // namespace Meshlink
