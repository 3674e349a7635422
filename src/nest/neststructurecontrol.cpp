#include "neststructurecontrol.h"

#include "nest.h"
#include "neststructure.h"
#include "shared/device.h"

namespace Nortavex
{

NestStructureControl::NestStructureControl(
    QString nestId, Nest* nest, const Control& description, Device* parent)
    : Control(description, parent)
    , m_nestId(nestId)
    , m_nest(nest)
{
    if (internalId() == QLatin1String("AWAY"))
        connect(m_nest, &Nest::awayChanged, this, &NestStructureControl::onAwayChanged);
}

void NestStructureControl::loadInitialValues()
{
    const NestStructure* structure = m_nest->structure(m_nestId);
    if (structure && internalId() == QLatin1String("AWAY"))
        setValue(structure->away());
}

void NestStructureControl::setAndPropagateValue(QString value, QString sender)
{
    if (value == this->value())
        return;
    setValue(value);
    emit hardwareValueChanged(id(), value, sender);
}

void NestStructureControl::requestValueChange(QString value, QString sender)
{
    Q_UNUSED(sender)
    if (internalId() == QLatin1String("AWAY"))
        m_nest->setAway(m_nestId, value);
}

void NestStructureControl::onAwayChanged(QString id, QString away)
{
    qCDebug(nestLog).noquote() << "NestStructureControl::onAwayChanged / " + id + QLatin1Char(' ') + m_nestId
            + QLatin1Char(' ') + away;
    if (id == m_nestId)
        setAndPropagateValue(away, QStringLiteral("Hardware"));
}

} // namespace Nortavex
