#include "nestthermostatcontrol.h"

#include "nest.h"
#include "shared/device.h"

NestThermostatControl::NestThermostatControl(
    QString nestId, Nortavex::Nest* nest, const Nortavex::Control& description, Nortavex::Device* parent)
    : Nortavex::Control(description, parent)
    , m_nestId(nestId)
    , m_nest(nest)
{
    const QString id = internalId();
    if (id == QLatin1String("AMBIENT")) {
        connect(m_nest, &Nortavex::Nest::ambientChanged, this, &NestThermostatControl::ambientChanged);
    } else if (id == QLatin1String("TARGET")) {
        connect(m_nest, &Nortavex::Nest::targetTemperatureChanged, this,
            &NestThermostatControl::targetTemperatureChanged);
    } else if (id == QLatin1String("HVACMODE")) {
        connect(m_nest, &Nortavex::Nest::hvacModeChanged, this, &NestThermostatControl::hvacModeChanged);
        connect(m_nest, &Nortavex::Nest::canCoolChanged, this, &NestThermostatControl::canHeatCoolChanged);
        connect(m_nest, &Nortavex::Nest::canHeatChanged, this, &NestThermostatControl::canHeatCoolChanged);
    }
}

void NestThermostatControl::loadInitialValues()
{
    const Nortavex::NestThermostat* thermostat = m_nest->thermostat(m_nestId);
    if (!thermostat)
        return;
    const QString id = internalId();
    if (id == QLatin1String("HVACMODE")) {
        setValue(Nortavex::NestThermostat::hvacModeToString(thermostat->hvacMode()));
        // Only the mode control is a list; the temperatures keep their own display.
        setDconfig(thermostat->hvacModeValues());
    } else if (id == QLatin1String("TARGET")) {
        setValue(QString::number(thermostat->targetTemperature(), 'g', 6));
    } else if (id == QLatin1String("AMBIENT")) {
        setValue(QString::number(thermostat->ambient(), 'g', 6));
    }
}

void NestThermostatControl::setAndPropagateValue(QString value, QString sender)
{
    if (value == this->value())
        return;
    setValue(value);
    emit hardwareValueChanged(id(), value, sender);
}

void NestThermostatControl::requestValueChange(QString value, QString sender)
{
    Q_UNUSED(sender)
    const QString id = internalId();
    if (id == QLatin1String("HVACMODE")) {
        m_nest->setHvacMode(m_nestId, value);
    } else if (id == QLatin1String("TARGET")) {
        bool ok = false;
        const double temperature = value.toDouble(&ok);
        // A text that is no number would otherwise ask the thermostat for 0 degrees.
        if (!ok) {
            qCDebug(nestLog)
                << "NestThermostatControl::requestValueChange / target temperature is not a number";
            return;
        }
        m_nest->setTargetTemperature(m_nestId, temperature);
    }
}

void NestThermostatControl::ambientChanged(QString id, double temperature)
{
    if (id == m_nestId)
        setAndPropagateValue(QString::number(temperature, 'g', 6), QStringLiteral("Hardware"));
}

void NestThermostatControl::targetTemperatureChanged(QString id, double temperature)
{
    if (id == m_nestId)
        setAndPropagateValue(QString::number(temperature, 'g', 6), QStringLiteral("Hardware"));
}

void NestThermostatControl::hvacModeChanged(QString id, Nortavex::NestThermostat::HVACMode mode)
{
    if (id == m_nestId)
        setAndPropagateValue(Nortavex::NestThermostat::hvacModeToString(mode), QStringLiteral("Hardware"));
}

void NestThermostatControl::canHeatCoolChanged(QString id, bool mode)
{
    Q_UNUSED(mode)
    if (id != m_nestId)
        return;
    if (const Nortavex::NestThermostat* thermostat = m_nest->thermostat(m_nestId))
        setDconfig(thermostat->hvacModeValues());
}
