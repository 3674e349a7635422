#include "accessibilityworker.h"

#include "accessibilitybus.h"

namespace Accessibility
{

std::atomic<int> callLimitMs { DefaultAccessibilityCallLimitMs };

thread_local Worker::Job* Worker::current = nullptr;
thread_local int failedCalls = 0;

namespace
{
    // Per caller's thread: calls left unanswered so far, and the last one's limit.
    thread_local quint64 unansweredCalls = 0;
    thread_local int unansweredLimitMs = 0;
} // namespace

void noteUnanswered(int limitMs)
{
    ++unansweredCalls;
    unansweredLimitMs = limitMs;
}

quint64 unansweredCount()
{
    return unansweredCalls;
}

int unansweredLimit()
{
    return unansweredLimitMs;
}

void Worker::afterJob()
{
    Bus::instance().sweepDefaultContext();
}

} // namespace Accessibility
