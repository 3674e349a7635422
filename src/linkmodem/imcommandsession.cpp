#include "imcommandsession.h"
#include "linkmodemlogging.h"

#include "IMCommands/nak.h"
#include "linkmodemtimings.h"

#include <QDebug>

IMCommandSession::IMCommandSession(QObject* parent)
    : QObject(parent)
{
    // One throttle timer: a re-armed wait replaces the earlier one, so a transaction is never
    // sent twice by two pending waits.
    m_throttle.setSingleShot(true);
    connect(&m_throttle, &QTimer::timeout, this, &IMCommandSession::processCurrentTransaction);
}

IMCommandSession::~IMCommandSession()
{
    m_throttle.stop();
    if (m_current)
        disconnect(m_current.data(), nullptr, this, nullptr);
    for (const IMCommandTransactionPtr& transaction : qAsConst(m_listeners))
        disconnect(transaction.data(), nullptr, this, nullptr);
}

void IMCommandSession::listen(IMCommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    connect(transaction.data(), &IMCommandTransaction::done, this, &IMCommandSession::listenTransactionDone);
    m_listeners.append(transaction);
}

void IMCommandSession::send(IMCommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    m_queue.append(transaction);
    checkQueue();
}

void IMCommandSession::send(IMCommandTransaction* transaction)
{
    send(IMCommandTransaction::makePtr(transaction));
}

void IMCommandSession::checkQueue()
{
    if (m_current || m_queue.isEmpty())
        return;
    m_current = m_queue.first();
    connect(m_current.data(), &IMCommandTransaction::done, this, &IMCommandSession::transactionDone);
    connect(
        m_current.data(), &IMCommandTransaction::transmitCommand, this, &IMCommandSession::transmitCommand);
    m_queue.removeFirst();
    processCurrentTransaction();
}

void IMCommandSession::processCurrentTransaction()
{
    if (!m_current)
        return;
    const int pacing = LinkmodemTimings::current().pacingMs;
    if (m_activity.isValid() && m_activity.elapsed() < pacing) {
        const int remaining = int(pacing - m_activity.elapsed());
        qCDebug(lcLinkmodem) << "Throttling... " << remaining;
        m_throttle.start(remaining);
        return;
    }
    m_throttle.stop();
    m_activity.restart();
    IMCommandTransactionPtr current = m_current;
    current->transmit();
}

void IMCommandSession::receiveCommand(IIMCommandPtr command)
{
    if (!command)
        return;
    m_activity.restart();
    if (m_current) {
        IMCommandTransactionPtr current = m_current;
        if (command->code() == NAK::Code) {
            ++m_nakCount;
            qCDebug(lcLinkmodem)
                << "IMCommandSession::receiveCommand / received nak, retrying without increasing "
                   "transaction retry count."
                << m_nakCount;
            if (m_nakCount <= MaxNaksInARow)
                current->transmit();
            else
                current->failed();
        } else {
            m_nakCount = 0;
            current->receiveCommand(command);
        }
    }
    const QList<IMCommandTransactionPtr> listeners = m_listeners;
    for (const IMCommandTransactionPtr& listener : listeners)
        listener->receiveCommand(command);
}

void IMCommandSession::transactionDone(IMCommandTransaction* transaction)
{
    if (!m_current || m_current.data() != transaction) {
        qCDebug(lcLinkmodem) << "CommandSession::transactionDone / from wrong transaction!";
        return;
    }
    disconnect(transaction, &IMCommandTransaction::done, this, &IMCommandSession::transactionDone);
    disconnect(transaction, &IMCommandTransaction::transmitCommand, this, &IMCommandSession::transmitCommand);
    m_current.reset();
    checkQueue();
}

void IMCommandSession::listenTransactionDone(IMCommandTransaction* transaction)
{
    for (int i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners.at(i).data() == transaction) {
            disconnect(
                transaction, &IMCommandTransaction::done, this, &IMCommandSession::listenTransactionDone);
            m_listeners.removeAt(i);
            return;
        }
    }
}

void IMCommandSession::clear()
{
    const QList<IMCommandTransactionPtr> listeners = m_listeners;
    m_listeners.clear();
    for (const IMCommandTransactionPtr& listener : listeners) {
        disconnect(listener.data(), nullptr, this, nullptr);
        listener->cancel();
    }
    const QList<IMCommandTransactionPtr> queue = m_queue;
    m_queue.clear();
    for (const IMCommandTransactionPtr& transaction : queue)
        transaction->cancel();
    IMCommandTransactionPtr current = m_current;
    m_current.reset();
    m_throttle.stop();
    if (current) {
        disconnect(current.data(), nullptr, this, nullptr);
        current->cancel();
    }
}
