#pragma once

#include "meshlink/transaction/command.h"

#include <QTimer>

namespace Meshlink
{

// Base of the application-level transactions: timing, retries and the done/send signals.
class ICommandTransaction : public QObject
{
    Q_OBJECT
public:
    // timeout -1: the default of StackTimings (2500 ms, 6000 ms when secure).
    ICommandTransaction(int timeout, int retryDelay, int tries, bool secure);
    ~ICommandTransaction() override = default;

    virtual void failed() = 0;
    virtual void transmit() = 0;
    virtual void cancel() = 0;
    virtual bool handleReply(CommandPtr reply) = 0;
    // Ends it as failed at once, whatever it waits for: the chip it was for is gone.
    virtual void abandon();
    // Text used by the queue's diagnostics.
    virtual QString description() const;
    // The node it talks to: the queue runs one transaction per node at a time.
    virtual quint8 targetNodeId() const { return 0; }

    int timeout() const { return m_timeoutTimer.interval(); }
    int count() const { return m_count; }
    bool isSecure() const { return m_secure; }

public slots:
    void onTimeout();
    void onRetry();

signals:
    void done(Meshlink::ICommandTransaction* self);
    void send(Meshlink::CommandPtr command);

protected:
    void restartTiming();
    void stopTiming();

    QTimer m_timeoutTimer;
    QTimer m_retryTimer;
    int m_retryDelay;
    int m_tries;
    int m_count = 0;
    bool m_secure;
};

typedef QSharedPointer<ICommandTransaction> ICommandTransactionPtr;

} // namespace Meshlink

Q_DECLARE_METATYPE(Meshlink::ICommandTransactionPtr)
