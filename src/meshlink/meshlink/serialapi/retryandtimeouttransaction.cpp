#include "meshlink/serialapi/retryandtimeouttransaction.h"

#include <QRandomGenerator>

namespace Meshlink
{

RetryAndTimeoutTransaction::RetryAndTimeoutTransaction(int timeout, int retryDelay, int tries)
    : m_retryDelay(retryDelay)
    , m_tries(tries)
{
    m_timeoutTimer.setSingleShot(true);
    m_timeoutTimer.setInterval(timeout);
    m_retryTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &RetryAndTimeoutTransaction::onTimeout);
    connect(&m_retryTimer, &QTimer::timeout, this, &RetryAndTimeoutTransaction::onStartRetry);
}

int RetryAndTimeoutTransaction::retryWait(int retryDelay)
{
    const int span = retryDelay / 10;
    return retryDelay + (span > 0 ? int(QRandomGenerator::global()->bounded(span)) : 0);
}

void RetryAndTimeoutTransaction::restartTimeout()
{
    m_retryTimer.stop();
    m_timeoutTimer.start();
}

void RetryAndTimeoutTransaction::stopTimers()
{
    m_retryTimer.stop();
    m_timeoutTimer.stop();
}

void RetryAndTimeoutTransaction::retryOrFail()
{
    stopTimers();
    ++m_count;
    if (m_count >= m_tries) {
        failed();
        return;
    }
    m_retryTimer.start(retryWait(m_retryDelay));
}

void RetryAndTimeoutTransaction::onTimeout()
{
    retryOrFail();
}

void RetryAndTimeoutTransaction::onStartRetry()
{
    start();
}

} // namespace Meshlink
