#include "shared/rangecontroldconfig.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

RangeControlDConfig::RangeControlDConfig() = default;

RangeControlDConfig::~RangeControlDConfig() = default;

void RangeControlDConfig::setStep(int step)
{
    if (step < 1) {
        qCDebug(lcEngine) << "RangeControlDConfig::setStep / step must be at least 1, got" << step;
        return;
    }
    m_step = step;
}

void RangeControlDConfig::write(QJsonObject& object) const
{
    ControlDConfig::write(object);
    object.insert(QStringLiteral("minimum"), m_minimum);
    object.insert(QStringLiteral("maximum"), m_maximum);
    object.insert(QStringLiteral("step"), m_step);
}

void RangeControlDConfig::read(const QJsonObject& object)
{
    ControlDConfig::read(object);
    m_minimum = object.value(QStringLiteral("minimum")).toInt(m_minimum);
    m_maximum = object.value(QStringLiteral("maximum")).toInt(m_maximum);
    setStep(object.value(QStringLiteral("step")).toInt(m_step));
}

} // namespace Nortavex
