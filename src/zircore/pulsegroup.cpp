#include "pulsegroup.h"

#include <algorithm>
#include <cmath>

PulseGroup::PulseGroup(double tolerance)
    : m_tolerance(tolerance)
{
}

bool PulseGroup::isClose(quint32 value) const
{
    if (value == 0)
        return false;
    if (m_values.isEmpty())
        return true;
    const double v = value;
    return std::fabs(m_average - v) / std::max(m_average, v) <= m_tolerance;
}

void PulseGroup::add(quint32 value)
{
    m_values.append(value);
    m_sum += value;
    m_average = m_sum / m_values.size();
}
