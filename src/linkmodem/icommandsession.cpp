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
    if (m_current)
        disconnect(m_current.data(), nullptr, this, nullptr);
    for (const ICommandTransactionPtr& transaction : qAsConst(m_listeners))
        disconnect(transaction.data(), nullptr, this, nullptr);
}

void ICommandSession::send(ICommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    m_queue.append(transaction);
    startNext();
}

void ICommandSession::send(ICommandTransaction* transaction)
{
    send(ICommandTransaction::makePtr(transaction));
}

void ICommandSession::startNext()
{
    if (m_current || m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    connect(m_current.data(), &ICommandTransaction::done, this, &ICommandSession::transactionDone);
    connect(m_current.data(), &ICommandTransaction::transmitCommand, this,
        &ICommandSession::transmitInsteonCommand);
    ICommandTransactionPtr current = m_current;
    current->transmit();
}

void ICommandSession::listen(ICommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    connect(transaction.data(), &ICommandTransaction::done, this, &ICommandSession::listenTransactionDone);
    m_listeners.append(transaction);
}

void ICommandSession::transactionDone(ICommandTransaction* transaction)
{
    if (!m_current || m_current.data() != transaction) {
        qCDebug(lcLinkmodem) << "CommandSession::transactionDone / from wrong transaction!";
        return;
    }
    disconnect(transaction, &ICommandTransaction::done, this, &ICommandSession::transactionDone);
    disconnect(
        transaction, &ICommandTransaction::transmitCommand, this, &ICommandSession::transmitInsteonCommand);
    m_current.reset();
    startNext();
}

void ICommandSession::listenTransactionDone(ICommandTransaction* transaction)
{
    for (int i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners.at(i).data() == transaction) {
            disconnect(
                transaction, &ICommandTransaction::done, this, &ICommandSession::listenTransactionDone);
            m_listeners.removeAt(i);
            return;
        }
    }
}

void ICommandSession::clear()
{
    const QList<ICommandTransactionPtr> listeners = m_listeners;
    m_listeners.clear();
    for (const ICommandTransactionPtr& listener : listeners) {
        disconnect(listener.data(), nullptr, this, nullptr);
        listener->cancel();
    }
    const QList<ICommandTransactionPtr> queue = m_queue;
    m_queue.clear();
    for (const ICommandTransactionPtr& transaction : queue)
        transaction->cancel();
    ICommandTransactionPtr current = m_current;
    m_current.reset();
    if (current) {
        disconnect(current.data(), nullptr, this, nullptr);
        current->cancel();
    }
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
    const QWeakPointer<ICommandTransaction> sender = m_current.toWeakRef();
    auto callback = [this, sender](IIMCommandPtr reply) {
        const ICommandTransactionPtr owner = sender.toStrongRef();
        if (!owner || owner != m_current)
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
    if (m_current) {
        ICommandTransactionPtr current = m_current;
        if (current->receiveCommand(message))
            return;
    }
    const QList<ICommandTransactionPtr> listeners = m_listeners;
    for (const ICommandTransactionPtr& listener : listeners)
        listener->receiveCommand(message);
}
