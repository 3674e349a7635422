#pragma once

#include "shared/controldconfig.h"

namespace Nortavex
{

class RangeControlDConfig : public ControlDConfig
{
public:
    RangeControlDConfig();
    ~RangeControlDConfig() override;

    int minimum() const { return m_minimum; }
    void setMinimum(int minimum) { m_minimum = minimum; }
    int maximum() const { return m_maximum; }
    void setMaximum(int maximum) { m_maximum = maximum; }
    int step() const { return m_step; }
    // A step below 1 would never move a slider: refused, the old step stays.
    void setStep(int step);

protected:
    void write(QJsonObject& object) const override;
    void read(const QJsonObject& object) override;

private:
    int m_minimum = 0;
    int m_maximum = 100;
    int m_step = 1;
};

} // namespace Nortavex
