#include "icommandsession.h"
#include "linkmodemlogging.h"

#include "IMCommandTransactions/generictransaction.h"
#include "IMCommands/insteonextendedreceived.h"
#include "IMCommands/insteonsend.h"
#include "IMCommands/insteonstandardreceived.h"
#include "linkmodemtimings.h"

#include <QDebug>
#include <QWeakPointer>

ICommandSession::ICommandSession(QObject* parent)
    : QObject(parent)
{
}

ICommandSession::~ICommandSession()
{
    m_transactions.detach(this);
}

void ICommandSession::send(ICommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    m_transactions.append(transaction);
    startNext();
}

void ICommandSession::send(ICommandTransaction* transaction)
{
    send(ICommandTransaction::makePtr(transaction));
}

void ICommandSession::startNext()
{
    const ICommandTransactionPtr next = m_transactions.takeNext();
    if (!next)
        return;
    connect(next.data(), &ICommandTransaction::done, this, &ICommandSession::transactionDone);
    connect(
        next.data(), &ICommandTransaction::transmitCommand, this, &ICommandSession::transmitInsteonCommand);
    next->transmit();
}

void ICommandSession::listen(ICommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    connect(transaction.data(), &ICommandTransaction::done, this, &ICommandSession::listenTransactionDone);
    m_transactions.listen(transaction);
}

void ICommandSession::transactionDone(ICommandTransaction* transaction)
{
    if (!m_transactions.isCurrent(transaction)) {
        qCDebug(lcLinkmodem) << "CommandSession::transactionDone / from wrong transaction!";
        return;
    }
    disconnect(transaction, &ICommandTransaction::done, this, &ICommandSession::transactionDone);
    disconnect(
        transaction, &ICommandTransaction::transmitCommand, this, &ICommandSession::transmitInsteonCommand);
    m_transactions.releaseCurrent();
    startNext();
}

void ICommandSession::listenTransactionDone(ICommandTransaction* transaction)
{
    if (m_transactions.removeListener(transaction))
        disconnect(transaction, &ICommandTransaction::done, this, &ICommandSession::listenTransactionDone);
}

void ICommandSession::clear()
{
    m_transactions.clear(this);
}

void ICommandSession::transmitInsteonCommand(InsteonCommand command)
{
    qCDebug(lcLinkmodem).noquote() << "Sending " << command.toString();
    if (!command.isBroadcast()) {
        emit transmitCounter(command.toAddress());
        const QString key = command.toAddress().toString();
        QSharedPointer<QElapsedTimer> clock = m_clocks.value(key);
        if (!clock) {
            clock = QSharedPointer<QElapsedTimer>::create();
            m_clocks.insert(key, clock);
        }
        clock->start();
    }
    // The modem's echo belongs to the device transaction that sent this message; an echo that
    // comes back after that transaction has finished must not act on its successor.
    const QWeakPointer<ICommandTransaction> sender = m_transactions.current().toWeakRef();
    auto callback = [this, sender](IIMCommandPtr reply) {
        const ICommandTransactionPtr owner = sender.toStrongRef();
        if (!owner || owner != m_transactions.current())
            return;
        auto echo = qSharedPointerDynamicCast<InsteonSend>(reply);
        if (echo && echo->ack())
            owner->sent();
        else
            owner->retry();
    };
    const LinkmodemTimings& timings = LinkmodemTimings::current();
    auto* transaction
        = new GenericTransaction(new InsteonSend(command), callback, this, -1, 2, timings.modemReplyMs);
    emit transmitIMCommand(IMCommandTransaction::makePtr(transaction));
}

void ICommandSession::receiveCommand(IIMCommandPtr command)
{
    if (!command)
        return;
    InsteonCommand message;
    if (auto extended = qSharedPointerDynamicCast<InsteonExtendedReceived>(command)) {
        message = extended->message();
    } else if (auto standard = qSharedPointerDynamicCast<InsteonStandardReceived>(command)) {
        message = standard->message();
    } else {
        qCDebug(lcLinkmodem) << "ICommandSession::receiveCommand /unhandled command " << int(command->code());
        return;
    }
    qCDebug(lcLinkmodem).noquote() << "Receive " << message.toString();
    emit receiveCounter(message.fromAddress());
    const QSharedPointer<QElapsedTimer> clock = m_clocks.value(message.fromAddress().toString());
    if (clock && clock->isValid()) {
        emit durationCounter(message.fromAddress(), int(clock->elapsed()));
        clock->invalidate();
    }
    if (const ICommandTransactionPtr current = m_transactions.current()) {
        if (current->receiveCommand(message))
            return;
    }
    const QList<ICommandTransactionPtr> listeners = m_transactions.listeners();
    for (const ICommandTransactionPtr& listener : listeners)
        listener->receiveCommand(message);
}
