#pragma once

#include "IMCommandTransactions/imcommandtransaction.h"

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
    static const int MaxNaksInARow = 10;

    explicit IMCommandSession(QObject* parent = nullptr);
    ~IMCommandSession() override;

    void listen(IMCommandTransactionPtr transaction);

    IMCommandTransactionPtr current() const { return m_current; }
    int queued() const { return m_queue.size(); }
    int listening() const { return m_listeners.size(); }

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
    QList<IMCommandTransactionPtr> m_queue;
    QList<IMCommandTransactionPtr> m_listeners;
    IMCommandTransactionPtr m_current;
    QElapsedTimer m_activity;
    QTimer m_throttle;
    int m_nakCount = 0;
};
