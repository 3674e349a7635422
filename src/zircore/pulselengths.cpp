#include "pulselengths.h"

#include "pulsegroup.h"

PulseLengths::PulseLengths(double tolerance)
    : m_tolerance(tolerance)
{
}

PulseLengths::~PulseLengths()
{
    qDeleteAll(m_groups);
}

void PulseLengths::add(quint32 value)
{
    for (PulseGroup* group : qAsConst(m_groups)) {
        if (group->isClose(value)) {
            group->add(value);
            return;
        }
    }
    auto group = new PulseGroup(m_tolerance);
    if (value != 0)
        group->add(value);
    m_groups.append(group);
}
