#include "nestsmokecoalarmcontrol.h"

#include "nest.h"
#include "nestsmokecoalarm.h"
#include "shared/device.h"

NestSmokeCoAlarmControl::NestSmokeCoAlarmControl(
    QString nestId, Nortavex::Nest* nest, const Nortavex::Control& description, Nortavex::Device* parent)
    : Nortavex::Control(description, parent)
    , m_nestId(nestId)
    , m_nest(nest)
{
    const QString id = internalId();
    if (id == QLatin1String("COALARMSTATE"))
        connect(m_nest, &Nortavex::Nest::coAlarmStateChanged, this,
            &NestSmokeCoAlarmControl::coAlarmStateChanged);
    else if (id == QLatin1String("SMOKEALARMSTATE"))
        connect(m_nest, &Nortavex::Nest::smokeAlarmStateChanged, this,
            &NestSmokeCoAlarmControl::smokeAlarmStateChanged);
    else if (id == QLatin1String("BATTERYHEALTH"))
        connect(m_nest, &Nortavex::Nest::batteryHealthChanged, this,
            &NestSmokeCoAlarmControl::batteryHealthChanged);
}

void NestSmokeCoAlarmControl::loadInitialValues()
{
    const Nortavex::NestSmokeCoAlarm* alarm = m_nest->smokeCoAlarm(m_nestId);
    if (!alarm)
        return;
    const QString id = internalId();
    if (id == QLatin1String("COALARMSTATE"))
        setValue(alarm->coAlarmState());
    else if (id == QLatin1String("SMOKEALARMSTATE"))
        setValue(alarm->smokeAlarmState());
    else if (id == QLatin1String("BATTERYHEALTH"))
        setValue(alarm->batteryHealth());
}

void NestSmokeCoAlarmControl::setAndPropagateValue(QString value, QString sender)
{
    if (value == this->value())
        return;
    setValue(value);
    emit hardwareValueChanged(id(), value, sender);
}

void NestSmokeCoAlarmControl::coAlarmStateChanged(QString id, QString state)
{
    if (id == m_nestId)
        setAndPropagateValue(state, QStringLiteral("Hardware"));
}

void NestSmokeCoAlarmControl::smokeAlarmStateChanged(QString id, QString state)
{
    if (id == m_nestId)
        setAndPropagateValue(state, QStringLiteral("Hardware"));
}

void NestSmokeCoAlarmControl::batteryHealthChanged(QString id, QString state)
{
    if (id == m_nestId)
        setAndPropagateValue(state, QStringLiteral("Hardware"));
}
