#pragma once

#include <QString>

class IZandor6;

namespace Nortavex
{

// Hardware (or a service) that cannot be reached, told to the user once per change: a failure
// whose reason equals the last one is not reported again however often a retry fails, and the
// retries slow down, doubling from the first delay to the longest, while the failure lasts.
class FailureReport
{
public:
    explicit FailureReport(int firstRetryMs = 5000, int longestRetryMs = 60000);

    void setRetryDelays(int firstMs, int longestMs);

    // A failure for this reason ("Class::method / message"); true when the reason changed. With a
    // host, a change is written to its log at error level under the source.
    bool fail(const QString& reason, IZandor6* host = nullptr, const QString& source = QString());
    // Reachable again: true when a failure was pending. With a host, the text is written to its
    // log at message level. The retry delay starts again from the first.
    bool recover(
        IZandor6* host = nullptr, const QString& source = QString(), const QString& text = QString());

    bool isFailing() const { return !m_reason.isEmpty(); }
    QString reason() const { return m_reason; }

    // The delay before the next retry; each call doubles the following one, up to the longest.
    int nextRetryMs();
    void resetRetry() { m_nextMs = m_firstMs; }

private:
    QString m_reason;
    int m_firstMs;
    int m_longestMs;
    int m_nextMs;
};

} // namespace Nortavex
