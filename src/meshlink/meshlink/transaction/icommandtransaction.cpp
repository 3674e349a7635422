#include "meshlink/transaction/icommandtransaction.h"
#include "meshlink/logging.h"

#include "meshlink/stacktimings.h"

#include <QDebug>
#include <QRandomGenerator>

namespace Meshlink
{

ICommandTransaction::ICommandTransaction(int timeout, int retryDelay, int tries, bool secure)
    : m_retryDelay(retryDelay)
    , m_tries(tries)
    , m_secure(secure)
{
    const StackTimings& t = StackTimings::current();
    if (timeout == -1)
        timeout = secure ? t.secureCommandTimeout : t.commandTimeout;
    else if (secure && timeout < t.secureShortTimeout)
        qCDebug(lcMeshlink).noquote() << QStringLiteral(
            "ICommandTransaction::ICommandTransaction / secure transaction with a short timeout.");
    m_timeoutTimer.setInterval(timeout);
    m_timeoutTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &ICommandTransaction::onTimeout);
    connect(&m_retryTimer, &QTimer::timeout, this, &ICommandTransaction::onRetry);
}

QString ICommandTransaction::description() const
{
    return QStringLiteral("ICommandTransaction");
}

void ICommandTransaction::abandon()
{
    stopTiming();
    cancel();
    failed();
}

void ICommandTransaction::restartTiming()
{
    m_retryTimer.stop();
    m_timeoutTimer.start();
}

void ICommandTransaction::stopTiming()
{
    m_retryTimer.stop();
    m_timeoutTimer.stop();
}

void ICommandTransaction::onTimeout()
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("ICommandTransaction::onTimeout / ") << m_count;
    ++m_count;
    if (m_count < m_tries) {
        const int span = m_retryDelay / 10;
        m_retryTimer.start(m_retryDelay + (span > 0 ? int(QRandomGenerator::global()->bounded(span)) : 0));
        return;
    }
    stopTiming();
    failed();
}

void ICommandTransaction::onRetry()
{
    transmit();
}

} // namespace Meshlink
