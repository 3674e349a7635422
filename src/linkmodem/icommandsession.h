#pragma once

#include "IMCommandTransactions/icommandtransaction.h"
#include "IMCommandTransactions/imcommandtransaction.h"
#include "insteonaddress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QWeakPointer>

// Runs device-message transactions on top of the modem session: each message becomes a modem
// send whose echo tells whether the modem accepted it. One exchange per device runs at a time,
// exchanges with different devices wait for their answers side by side, so a device that does
// not answer holds up only itself. Received device messages are counted, timed per device and
// offered to the exchange with their sender and to the listeners.
class ICommandSession : public QObject
{
    Q_OBJECT
public:
    explicit ICommandSession(QObject* parent = nullptr);
    ~ICommandSession() override;

    // The oldest running exchange; null when none runs.
    ICommandTransactionPtr current() const
    {
        return m_active.isEmpty() ? ICommandTransactionPtr() : m_active.first();
    }
    int running() const { return m_active.size(); }
    int queued() const { return m_waiting.size(); }
    int listening() const { return m_listeners.size(); }

signals:
    void transmitIMCommand(IMCommandTransactionPtr command);
    void transmitCounter(InsteonAddress address);
    // Before receiveCounter when the message is a device's NAK: a refusal, not an answer.
    void refusalReceived(InsteonAddress address);
    void receiveCounter(InsteonAddress address);
    void durationCounter(InsteonAddress address, int ms);

public slots:
    void receiveCommand(IIMCommandPtr command);
    void send(ICommandTransactionPtr transaction);
    void send(ICommandTransaction* transaction);
    void listen(ICommandTransactionPtr transaction);
    void clear();
    void transactionDone(ICommandTransaction* transaction);
    void listenTransactionDone(ICommandTransaction* transaction);
    void transmitInsteonCommand(InsteonCommand command);

private:
    void startNext();
    ICommandTransactionPtr active(const ICommandTransaction* transaction) const;
    bool isRunningFor(const InsteonAddress& destination) const;
    // Hands one message of `owner` to the modem, or, while the modem is refusing, puts it in
    // line behind the messages it refused; the modem's answer acts on `owner` only.
    void sendThroughModem(const ICommandTransactionPtr& owner, const InsteonCommand& command);
    void transmitToModem(const ICommandTransactionPtr& owner, const InsteonCommand& command, bool turn);
    // The modem was not ready for the message: it goes out again after a pause, without
    // counting against the exchange's own retries, up to the busy bound; past it, each refusal
    // is a try of the message.
    void modemBusy(const ICommandTransactionPtr& owner, const InsteonCommand& command);
    // After the pause, the first message in line goes out; the rest wait for its answer.
    void nextTurn();
    void turnAnswered();

    // Messages waiting for the modem after it refused one: while it refuses (an earlier message
    // is still on the power line), the devices take turns, the one refused first going first,
    // so that one device's queue cannot keep another's message out.
    struct Turn {
        QWeakPointer<ICommandTransaction> owner;
        InsteonCommand command;
    };
    QList<Turn> m_turns;
    QTimer m_busyPause;
    bool m_turnOut = false; // a message from the line is with the modem

    QList<ICommandTransactionPtr> m_waiting;
    QList<ICommandTransactionPtr> m_active;
    QList<ICommandTransactionPtr> m_listeners;
    // Modem-busy refusals of each running exchange.
    QHash<const ICommandTransaction*, int> m_busy;
    QMap<QString, QSharedPointer<QElapsedTimer>> m_clocks;
};
