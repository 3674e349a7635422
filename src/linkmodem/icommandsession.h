#pragma once

#include "IMCommandTransactions/icommandtransaction.h"
#include "IMCommandTransactions/imcommandtransaction.h"
#include "IMCommandTransactions/transactionqueue.h"
#include "insteonaddress.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>

// Runs device-message transactions one at a time on top of the modem session: each message
// becomes a modem send whose echo tells whether the modem accepted it. Received device
// messages are counted, timed per device and offered to the current transaction and listeners.
class ICommandSession : public QObject
{
    Q_OBJECT
public:
    explicit ICommandSession(QObject* parent = nullptr);
    ~ICommandSession() override;

    ICommandTransactionPtr current() const { return m_transactions.current(); }
    int queued() const { return m_transactions.waiting(); }
    int listening() const { return m_transactions.listening(); }

signals:
    void transmitIMCommand(IMCommandTransactionPtr command);
    void transmitCounter(InsteonAddress address);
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

    TransactionQueue<ICommandTransaction> m_transactions;
    QMap<QString, QSharedPointer<QElapsedTimer>> m_clocks;
};
