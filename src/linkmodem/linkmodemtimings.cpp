#include "linkmodemtimings.h"

#include <QtGlobal>

LinkmodemTimings& LinkmodemTimings::current()
{
    static LinkmodemTimings timings;
    return timings;
}

void LinkmodemTimings::reset()
{
    current() = LinkmodemTimings();
}

int LinkmodemTimings::backedOff(int base, int failures)
{
    const qint64 ceiling = qMax(current().reopenMaxMs, base);
    qint64 wait = base;
    for (int i = 0; i < failures && wait < ceiling; ++i)
        wait *= 2;
    return int(qMin(wait, ceiling));
}
