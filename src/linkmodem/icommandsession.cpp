#include "icommandsession.h"
#include "linkmodemlogging.h"

#include "IMCommandTransactions/generictransaction.h"
#include "IMCommands/insteonextendedreceived.h"
#include "IMCommands/insteonsend.h"
#include "IMCommands/insteonstandardreceived.h"
#include "linkmodemtimings.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QWeakPointer>

ICommandSession::ICommandSession(QObject* parent)
    : QObject(parent)
{
    m_busyPause.setSingleShot(true);
    connect(&m_busyPause, &QTimer::timeout, this, &ICommandSession::nextTurn);
}

ICommandSession::~ICommandSession()
{
    for (const ICommandTransactionPtr& transaction : qAsConst(m_active))
        disconnect(transaction.data(), nullptr, this, nullptr);
    for (const ICommandTransactionPtr& listener : qAsConst(m_listeners))
        disconnect(listener.data(), nullptr, this, nullptr);
}

void ICommandSession::send(ICommandTransactionPtr transaction)
{
    if (!transaction)
        return;
    m_waiting.append(transaction);
    startNext();
}

void ICommandSession::send(ICommandTransaction* transaction)
{
    send(ICommandTransaction::makePtr(transaction));
}

ICommandTransactionPtr ICommandSession::active(const ICommandTransaction* transaction) const
{
    for (const ICommandTransactionPtr& candidate : m_active) {
        if (candidate.data() == transaction)
            return candidate;
    }
    return ICommandTransactionPtr();
}

bool ICommandSession::isRunningFor(const InsteonAddress& destination) const
{
    for (const ICommandTransactionPtr& candidate : m_active) {
        if (candidate->destination() == destination)
            return true;
    }
    return false;
}

void ICommandSession::startNext()
{
    // Each device's exchanges run in the order they were asked for; a device with one running
    // waits, the others do not wait for it.
    for (;;) {
        ICommandTransactionPtr next;
        for (int i = 0; i < m_waiting.size(); ++i) {
            if (!isRunningFor(m_waiting.at(i)->destination())) {
                next = m_waiting.takeAt(i);
                break;
            }
        }
        if (!next)
            return;
        m_active.append(next);
        connect(next.data(), &ICommandTransaction::done, this, &ICommandSession::transactionDone);
        connect(next.data(), &ICommandTransaction::transmitCommand, this,
            &ICommandSession::transmitInsteonCommand);
        next->transmit();
    }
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
    const ICommandTransactionPtr finished = active(transaction);
    if (!finished) {
        qCDebug(lcLinkmodem) << "CommandSession::transactionDone / from wrong transaction!";
        return;
    }
    disconnect(transaction, &ICommandTransaction::done, this, &ICommandSession::transactionDone);
    disconnect(
        transaction, &ICommandTransaction::transmitCommand, this, &ICommandSession::transmitInsteonCommand);
    m_active.removeOne(finished);
    m_busy.remove(transaction);
    startNext();
}

void ICommandSession::listenTransactionDone(ICommandTransaction* transaction)
{
    for (int i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners.at(i).data() == transaction) {
            m_listeners.removeAt(i);
            disconnect(
                transaction, &ICommandTransaction::done, this, &ICommandSession::listenTransactionDone);
            return;
        }
    }
}

void ICommandSession::clear()
{
    // Cancelled exchanges emit no done(); what their callbacks queue anew is left alone.
    const QList<ICommandTransactionPtr> listeners = m_listeners;
    m_listeners.clear();
    for (const ICommandTransactionPtr& listener : listeners) {
        disconnect(listener.data(), nullptr, this, nullptr);
        listener->cancel();
    }
    const QList<ICommandTransactionPtr> waiting = m_waiting;
    m_waiting.clear();
    for (const ICommandTransactionPtr& transaction : waiting)
        transaction->cancel();
    const QList<ICommandTransactionPtr> running = m_active;
    m_active.clear();
    m_busy.clear();
    m_turns.clear();
    m_busyPause.stop();
    m_turnOut = false;
    for (const ICommandTransactionPtr& transaction : running) {
        disconnect(transaction.data(), nullptr, this, nullptr);
        transaction->cancel();
    }
}

void ICommandSession::transmitInsteonCommand(InsteonCommand command)
{
    ICommandTransactionPtr owner = active(qobject_cast<ICommandTransaction*>(sender()));
    if (!owner)
        owner = current();
    sendThroughModem(owner, command);
}

void ICommandSession::sendThroughModem(const ICommandTransactionPtr& owner, const InsteonCommand& command)
{
    if (!m_turns.isEmpty() || m_turnOut || m_busyPause.isActive()) {
        m_turns.append({ owner.toWeakRef(), command });
        return;
    }
    transmitToModem(owner, command, false);
}

void ICommandSession::transmitToModem(
    const ICommandTransactionPtr& owner, const InsteonCommand& command, bool turn)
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
    // The modem's echo belongs to the exchange that sent this message; an echo that comes back
    // after that exchange has finished must not act on another one.
    const QWeakPointer<ICommandTransaction> sender = owner.toWeakRef();
    QPointer<ICommandSession> self(this);
    auto callback = [self, sender, command, turn](IIMCommandPtr reply) {
        if (!self)
            return;
        if (turn)
            self->m_turnOut = false;
        const ICommandTransactionPtr owner = sender.toStrongRef();
        if (owner && self->active(owner.data())) {
            auto echo = qSharedPointerDynamicCast<InsteonSend>(reply);
            if (echo && echo->ack())
                owner->sent();
            else if (echo)
                self->modemBusy(owner, command);
            else
                owner->retry();
        }
        if (turn && self)
            self->turnAnswered();
    };
    const LinkmodemTimings& timings = LinkmodemTimings::current();
    auto* transaction
        = new GenericTransaction(new InsteonSend(command), callback, this, -1, 2, timings.modemReplyMs);
    emit transmitIMCommand(IMCommandTransaction::makePtr(transaction));
}

void ICommandSession::modemBusy(const ICommandTransactionPtr& owner, const InsteonCommand& command)
{
    const LinkmodemTimings& timings = LinkmodemTimings::current();
    const int refusals = ++m_busy[owner.data()];
    if (refusals > timings.modemBusyTries) {
        // Busy for longer than a moment: from here on each refusal is a try of the message.
        qCDebug(lcLinkmodem).noquote()
            << "ICommandSession::modemBusy / the modem refused" << refusals << "times:" << command.toString();
        owner->retry();
        return;
    }
    qCDebug(lcLinkmodem).noquote() << "ICommandSession::modemBusy / modem not ready, sending again in"
                                   << timings.modemBusyPauseMs << "ms:" << command.toString();
    m_turns.append({ owner.toWeakRef(), command });
    if (!m_turnOut && !m_busyPause.isActive())
        m_busyPause.start(timings.modemBusyPauseMs);
}

void ICommandSession::turnAnswered()
{
    if (m_turnOut || m_busyPause.isActive())
        return;
    if (!m_turns.isEmpty())
        m_busyPause.start(LinkmodemTimings::current().modemBusyPauseMs);
}

void ICommandSession::nextTurn()
{
    while (!m_turns.isEmpty()) {
        const Turn turn = m_turns.takeFirst();
        const ICommandTransactionPtr owner = turn.owner.toStrongRef();
        if (!owner || !active(owner.data()))
            continue;
        m_turnOut = true;
        transmitToModem(owner, turn.command, true);
        return;
    }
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
    if (message.isNak() && !message.isBroadcast())
        emit refusalReceived(message.fromAddress());
    emit receiveCounter(message.fromAddress());
    const QSharedPointer<QElapsedTimer> clock = m_clocks.value(message.fromAddress().toString());
    if (clock && clock->isValid()) {
        emit durationCounter(message.fromAddress(), int(clock->elapsed()));
        clock->invalidate();
    }
    // The exchange with the sender gets the message; without one, the oldest running exchange.
    ICommandTransactionPtr owner;
    for (const ICommandTransactionPtr& candidate : qAsConst(m_active)) {
        if (candidate->destination() == message.fromAddress()) {
            owner = candidate;
            break;
        }
    }
    if (!owner)
        owner = current();
    if (owner && owner->receiveCommand(message))
        return;
    const QList<ICommandTransactionPtr> listeners = m_listeners;
    for (const ICommandTransactionPtr& listener : listeners)
        listener->receiveCommand(message);
}
