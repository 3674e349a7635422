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

ICommandTransactionPtr CommandTransactionQueue::current() const
{
    ICommandTransactionPtr oldest;
    quint64 order = 0;
    for (const Running& r : m_running)
        if (!oldest || r.order < order) {
            oldest = r.tx;
            order = r.order;
        }
    return oldest;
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
    // The first waiting transaction of each node that is free starts; the others keep their order.
    for (int i = 0; i < m_pending.size();) {
        const quint8 node = m_pending.at(i)->targetNodeId();
        if (m_running.contains(node) || m_resting.contains(node)) {
            ++i;
            continue;
        }
        bool earlierWaits = false;
        for (int j = 0; j < i && !earlierWaits; ++j)
            earlierWaits = m_pending.at(j)->targetNodeId() == node;
        if (earlierWaits) {
            ++i;
            continue;
        }
        ICommandTransactionPtr tx = m_pending.takeAt(i);
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("CommandTransactionQueue::checkQueue / starting new tx: ") << describe(tx);
        Running& running = m_running[node];
        running.tx = tx;
        running.order = ++m_started;
        running.connections << connect(
            tx.data(), &ICommandTransaction::done, this, &CommandTransactionQueue::transactionDone);
        running.connections << connect(
            tx.data(), &ICommandTransaction::send, this, &CommandTransactionQueue::toHardware);
        tx->transmit();
        // transmit() may have ended it, and with it changed the lists: look again from the start.
        i = 0;
    }
}

void CommandTransactionQueue::release(Running& running)
{
    for (const auto& c : qAsConst(running.connections))
        disconnect(c);
    running.connections.clear();
}

void CommandTransactionQueue::transactionDone(ICommandTransaction* ctx)
{
    quint8 node = 0;
    bool found = false;
    for (auto it = m_running.begin(); it != m_running.end(); ++it)
        if (it.value().tx.data() == ctx) {
            node = it.key();
            found = true;
            break;
        }
    if (!found) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral(
            "CommandTransactionQueue::transactionDone / incorrect transaction done received.");
        return;
    }
    Running running = m_running.take(node);
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "CommandTransactionQueue::transactionDone / waiting 5ms...: ")
                                  << describe(running.tx);
    release(running);
    // The finished transaction is still inside its done() emission; the delayed start keeps it
    // alive until then.
    ICommandTransactionPtr finished = running.tx;
    m_resting.append(node);
    Nortavex::SingleShot::singleShot(
        StackTimings::current().queueGap,
        [this, finished, node]() {
            Q_UNUSED(finished);
            m_resting.removeOne(node);
            checkQueue();
        },
        this);
}

void CommandTransactionQueue::fromHardware(CommandPtr command)
{
    if (!command)
        return;
    const auto it = m_running.constFind(command->nodeId());
    if (it != m_running.constEnd()) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("CommandTransactionQueue::fromHardware / to transaction ")
            << logSafeCommand(command->data());
        ICommandTransactionPtr current = it.value().tx;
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
    QMap<quint8, Running> running = m_running;
    m_running.clear();
    const QList<ICommandTransactionPtr> pending = m_pending;
    m_pending.clear();
    for (Running& r : running) {
        release(r);
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("CommandTransactionQueue::abandonAll / ending ") << describe(r.tx);
        r.tx->abandon();
    }
    for (const ICommandTransactionPtr& tx : pending)
        tx->abandon();
    checkQueue();
}

void CommandTransactionQueue::clear()
{
    QMap<quint8, Running> running = m_running;
    m_running.clear();
    for (Running& r : running) {
        release(r);
        r.tx->cancel();
    }
    const QList<ICommandTransactionPtr> pending = m_pending;
    m_pending.clear();
    for (const ICommandTransactionPtr& tx : pending)
        tx->cancel();
}

} // namespace Meshlink
