#include "accessibilityworker.h"

#include "accessibilitybus.h"
#include "accessibilityconnections.h"

#include <QElapsedTimer>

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

namespace
{
    // Per caller's thread: when the calls of the current budget must be over, 0 for none.
    thread_local qint64 budgetEnd = 0;
    thread_local int budgetDepth = 0;
    QElapsedTimer& steady()
    {
        static QElapsedTimer* clock = [] {
            auto* c = new QElapsedTimer;
            c->start();
            return c;
        }();
        return *clock;
    }
} // namespace

int budgetLeftMs(int limitMs)
{
    if (!budgetEnd)
        return limitMs;
    return int(qBound<qint64>(0, budgetEnd - steady().elapsed(), limitMs));
}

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
    ownKnown();
    Bus::instance().sweepDefaultContext();
}

} // namespace Accessibility

AccessibilityBudget::AccessibilityBudget()
{
    using namespace Accessibility;
    // The outermost one bounds them all.
    if (budgetDepth++ == 0)
        budgetEnd = steady().elapsed() + callLimitMs.load();
}

AccessibilityBudget::~AccessibilityBudget()
{
    using namespace Accessibility;
    if (--budgetDepth == 0)
        budgetEnd = 0;
}

namespace Accessibility
{

} // namespace Accessibility
