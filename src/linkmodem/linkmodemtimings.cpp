#include "linkmodemtimings.h"

LinkmodemTimings& LinkmodemTimings::current()
{
    static LinkmodemTimings timings;
    return timings;
}

void LinkmodemTimings::reset()
{
    current() = LinkmodemTimings();
}
