#include "shared/labelcontroldconfig.h"

namespace Nortavex
{

LabelControlDConfig::LabelControlDConfig() = default;

LabelControlDConfig::~LabelControlDConfig() = default;

void LabelControlDConfig::write(QJsonObject& object) const
{
    ControlDConfig::write(object);
    object.insert(QStringLiteral("formatString"), m_formatString);
}

void LabelControlDConfig::read(const QJsonObject& object)
{
    ControlDConfig::read(object);
    m_formatString = object.value(QStringLiteral("formatString")).toString(m_formatString);
}

} // namespace Nortavex
