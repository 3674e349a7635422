#pragma once

#include "IMCommandTransactions/imcommandtransaction.h"
#include "IMCommandTransactions/transactionqueue.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

// Runs modem transactions one at a time, paces the sends, re-sends on a bare NAK and offers
// every received command to the current transaction and to the listeners.
class IMCommandSession : public QObject
{
    Q_OBJECT
public:
    explicit IMCommandSession(QObject* parent = nullptr);
    ~IMCommandSession() override;

    void listen(IMCommandTransactionPtr transaction);

    IMCommandTransactionPtr current() const { return m_transactions.current(); }
    int queued() const { return m_transactions.waiting(); }
    int listening() const { return m_transactions.listening(); }

signals:
    void transmitCommand(IIMCommandPtr command);

public slots:
    void receiveCommand(IIMCommandPtr command);
    void send(IMCommandTransactionPtr transaction);
    void send(IMCommandTransaction* transaction);
    void clear();
    void processCurrentTransaction();
    void checkQueue();
    void transactionDone(IMCommandTransaction* transaction);
    void listenTransactionDone(IMCommandTransaction* transaction);

private:
    TransactionQueue<IMCommandTransaction> m_transactions;
    QElapsedTimer m_activity;
    QTimer m_throttle;
    // Bare NAKs the current transaction has had; each transaction starts at none.
    int m_nakCount = 0;
};
