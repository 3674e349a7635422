#include "accessibilityworker.h"

#include "accessibilitybus.h"

namespace Accessibility
{

std::atomic<int> callLimitMs { DefaultAccessibilityCallLimitMs };

thread_local Worker::Job* Worker::current = nullptr;

void Worker::afterJob()
{
    Bus::instance().sweepDefaultContext();
}

} // namespace Accessibility
