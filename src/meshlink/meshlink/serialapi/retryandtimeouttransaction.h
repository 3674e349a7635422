#pragma once

#include "meshlink/serialapi/itransaction.h"

#include <QTimer>

namespace Meshlink
{

// Time-out and jittered retry for chip exchanges. tries >= 1, retryDelay >= 10.
class RetryAndTimeoutTransaction : public ITransaction
{
    Q_OBJECT
public:
    RetryAndTimeoutTransaction(int timeout, int retryDelay, int tries);

    virtual void failed() = 0;

    // retryDelay plus a jitter below a tenth of it.
    static int retryWait(int retryDelay);

    int count() const { return m_count; }

public slots:
    void onTimeout();
    void onStartRetry();

protected:
    void restartTimeout();
    void stopTimers();
    void retryOrFail();

    QTimer m_timeoutTimer;
    QTimer m_retryTimer;
    int m_retryDelay;
    int m_tries;
    int m_count = 0;
};

} // namespace Meshlink
