#include "shared/failurereport.h"

#include "zandor/izandor6.h"

#include <QtGlobal>

namespace Nortavex
{

FailureReport::FailureReport(int firstRetryMs, int longestRetryMs)
{
    setRetryDelays(firstRetryMs, longestRetryMs);
}

void FailureReport::setRetryDelays(int firstMs, int longestMs)
{
    m_firstMs = qMax(1, firstMs);
    m_longestMs = qMax(m_firstMs, longestMs);
    m_nextMs = m_firstMs;
}

bool FailureReport::fail(const QString& reason, IZandor6* host, const QString& source)
{
    if (reason == m_reason)
        return false;
    m_reason = reason;
    if (host)
        host->log(IZandor6::Error, source, reason, QString(), 0);
    return true;
}

bool FailureReport::recover(IZandor6* host, const QString& source, const QString& text)
{
    resetRetry();
    if (m_reason.isEmpty())
        return false;
    m_reason.clear();
    if (host && !text.isEmpty())
        host->log(IZandor6::Message, source, text, QString(), 0);
    return true;
}

int FailureReport::nextRetryMs()
{
    const int delay = m_nextMs;
    m_nextMs = m_nextMs > m_longestMs / 2 ? m_longestMs : m_nextMs * 2;
    return delay;
}

} // namespace Nortavex
