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
    m_transactions.detach(this);
}

void IMCommandSession::listen(IMCommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    connect(transaction.data(), &IMCommandTransaction::done, this, &IMCommandSession::listenTransactionDone);
    m_transactions.listen(transaction);
}

void IMCommandSession::send(IMCommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    m_transactions.append(transaction);
    checkQueue();
}

void IMCommandSession::send(IMCommandTransaction* transaction)
{
    send(IMCommandTransaction::makePtr(transaction));
}

void IMCommandSession::checkQueue()
{
    const IMCommandTransactionPtr next = m_transactions.takeNext();
    if (!next)
        return;
    m_nakCount = 0;
    connect(next.data(), &IMCommandTransaction::done, this, &IMCommandSession::transactionDone);
    connect(next.data(), &IMCommandTransaction::transmitCommand, this, &IMCommandSession::transmitCommand);
    processCurrentTransaction();
}

void IMCommandSession::processCurrentTransaction()
{
    if (!m_transactions.current())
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
    const IMCommandTransactionPtr current = m_transactions.current();
    current->transmit();
}

void IMCommandSession::receiveCommand(IIMCommandPtr command)
{
    if (!command)
        return;
    m_activity.restart();
    if (const IMCommandTransactionPtr current = m_transactions.current()) {
        if (command->code() == NAK::Code) {
            // Not ready: the same command again after a pause, as the modem's guide asks, up to
            // the bound every form of the modem's refusal shares; counted for this command only.
            ++m_nakCount;
            qCDebug(lcLinkmodem)
                << "IMCommandSession::receiveCommand / received nak, retrying without increasing "
                   "transaction retry count."
                << m_nakCount;
            if (m_nakCount <= LinkmodemTimings::current().modemBusyTries) {
                current->holdTimeout();
                m_throttle.start(LinkmodemTimings::current().modemBusyPauseMs);
            } else {
                current->failed();
            }
        } else if (current->receiveCommand(command)) {
            // An answer to the command (a walk's step): its next step starts with no refusals.
            m_nakCount = 0;
        }
    }
    const QList<IMCommandTransactionPtr> listeners = m_transactions.listeners();
    for (const IMCommandTransactionPtr& listener : listeners)
        listener->receiveCommand(command);
}

void IMCommandSession::transactionDone(IMCommandTransaction* transaction)
{
    if (!m_transactions.isCurrent(transaction)) {
        qCDebug(lcLinkmodem) << "CommandSession::transactionDone / from wrong transaction!";
        return;
    }
    disconnect(transaction, &IMCommandTransaction::done, this, &IMCommandSession::transactionDone);
    disconnect(transaction, &IMCommandTransaction::transmitCommand, this, &IMCommandSession::transmitCommand);
    m_transactions.releaseCurrent();
    checkQueue();
}

void IMCommandSession::listenTransactionDone(IMCommandTransaction* transaction)
{
    if (m_transactions.removeListener(transaction))
        disconnect(transaction, &IMCommandTransaction::done, this, &IMCommandSession::listenTransactionDone);
}

void IMCommandSession::clear()
{
    // A throttled send of the cleared transaction must not fire; what the cancellations queue
    // anew keeps its own wait.
    m_transactions.clear(this, [this]() { m_throttle.stop(); });
}
