#include "meshlink/stacktimings.h"

namespace Meshlink
{

StackTimings& StackTimings::current()
{
    static StackTimings timings;
    return timings;
}

} // namespace Meshlink
