#include "meshlink/transaction/commandtransactionqueue.h"
#include "meshlink/logging.h"

#include "meshlink/logsafe.h"
#include "meshlink/stacktimings.h"

#include <QDebug>
#include <shared/singleshot.h>

namespace Meshlink
{

CommandTransactionQueue::CommandTransactionQueue(QObject* parent)
    : QObject(parent)
{
}

QString CommandTransactionQueue::describe(const ICommandTransactionPtr& tx)
{
    return tx ? tx->description() : QStringLiteral("NULL");
}

void CommandTransactionQueue::queue(ICommandTransactionPtr tx)
{
    if (!tx)
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("CommandTransactionQueue::queue / queueing tx: ")
                                  << describe(tx);
    m_pending.append(tx);
    checkQueue();
}

void CommandTransactionQueue::checkQueue()
{
    if (!m_open)
        return;
    if (m_current || m_pending.isEmpty()) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("CommandTransactionQueue::checkQueue / ") << m_pending.size()
            << QStringLiteral(" still current: ") << describe(m_current);
        return;
    }
    m_current = m_pending.takeFirst();
    qCDebug(lcMeshlink).noquote() << QStringLiteral("CommandTransactionQueue::checkQueue / starting new tx: ")
                                  << describe(m_current);
    ICommandTransaction* tx = m_current.data();
    m_currentConnections << connect(
        tx, &ICommandTransaction::done, this, &CommandTransactionQueue::transactionDone);
    m_currentConnections << connect(
        tx, &ICommandTransaction::send, this, &CommandTransactionQueue::toHardware);
    tx->transmit();
}

void CommandTransactionQueue::transactionDone(ICommandTransaction* ctx)
{
    if (!m_current || ctx != m_current.data()) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral(
            "CommandTransactionQueue::transactionDone / incorrect transaction done received.");
        return;
    }
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "CommandTransactionQueue::transactionDone / waiting 5ms...: ")
                                  << describe(m_current);
    for (const auto& c : qAsConst(m_currentConnections))
        disconnect(c);
    m_currentConnections.clear();
    // The finished transaction is still inside its done() emission; the delayed start keeps it
    // alive until then.
    ICommandTransactionPtr finished = m_current;
    m_current.clear();
    Nortavex::SingleShot::singleShot(
        StackTimings::current().queueGap,
        [this, finished]() {
            Q_UNUSED(finished);
            checkQueue();
        },
        this);
}

void CommandTransactionQueue::fromHardware(CommandPtr command)
{
    if (!command)
        return;
    if (m_current) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("CommandTransactionQueue::fromHardware / to transaction ")
            << logSafeCommand(command->data());
        ICommandTransactionPtr current = m_current;
        current->handleReply(command);
        return;
    }
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "CommandTransactionQueue::fromHardware / no current transaction. ")
                                  << logSafeCommand(command->data());
}

void CommandTransactionQueue::setOpen(bool open)
{
    m_open = open;
    if (open)
        checkQueue();
}

void CommandTransactionQueue::abandonAll()
{
    // Taken first: a failure callback may queue new transactions, which then wait their turn.
    ICommandTransactionPtr current = m_current;
    const QList<ICommandTransactionPtr> pending = m_pending;
    m_pending.clear();
    if (current) {
        for (const auto& c : qAsConst(m_currentConnections))
            disconnect(c);
        m_currentConnections.clear();
        m_current.clear();
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("CommandTransactionQueue::abandonAll / ending ") << describe(current);
        current->abandon();
    }
    for (const ICommandTransactionPtr& tx : pending)
        tx->abandon();
    checkQueue();
}

void CommandTransactionQueue::clear()
{
    if (m_current) {
        for (const auto& c : qAsConst(m_currentConnections))
            disconnect(c);
        m_currentConnections.clear();
        ICommandTransactionPtr current = m_current;
        m_current.clear();
        current->cancel();
    }
    const QList<ICommandTransactionPtr> pending = m_pending;
    m_pending.clear();
    for (const ICommandTransactionPtr& tx : pending)
        tx->cancel();
}

} // namespace Meshlink
