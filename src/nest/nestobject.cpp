#include "nestobject.h"
#include "shared/listdconfig.h"

#include "nest.h"
#include "nestconnection.h"
#include "nestsmokecoalarm.h"
#include "neststructure.h"
#include "nestthermostat.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Nortavex
{

NestObject::NestObject(const QString& id, ObjectType type, QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_type(type)
{
}

Nest* NestObject::client() const
{
    return qobject_cast<Nest*>(parent());
}

bool NestObject::readBool(const QJsonObject& data, const QString& key, bool current)
{
    return data.contains(key) ? data.value(key).toBool() : current;
}

double NestObject::readDouble(const QJsonObject& data, const QString& key, double current)
{
    return data.contains(key) ? data.value(key).toDouble() : current;
}

QString NestObject::readText(const QJsonObject& data, const QString& key, const QString& current)
{
    return data.contains(key) ? data.value(key).toString() : current;
}

void NestObject::update(QJsonObject data)
{
    if (m_type == Structure) {
        if (!m_online) {
            m_online = true;
            emit onlineChanged(m_id, true);
        }
    } else {
        const bool online = readBool(data, QStringLiteral("is_online"), m_online);
        if (online != m_online) {
            m_online = online;
            emit onlineChanged(m_id, online);
        }
    }
    QString name = readText(data, QStringLiteral("name"), m_name);
    if (name.isEmpty())
        name = readText(data, QStringLiteral("name_long"), m_name);
    if (name != m_name) {
        m_name = name;
        emit nameChanged(m_id, name);
    }
}

void NestObject::connectSignals()
{
    Nest* nest = client();
    if (!nest)
        return;
    connect(this, &NestObject::nameChanged, nest, &Nest::nameChanged);
    connect(this, &NestObject::onlineChanged, nest, &Nest::onlineChanged);
}

QString NestObject::nestIdToInternalId(const QString& nestId, ObjectType type)
{
    QString prefix;
    switch (type) {
    case Structure:
        prefix = QStringLiteral("X");
        break;
    case Thermostat:
        prefix = QStringLiteral("T");
        break;
    case SmokeCoAlarm:
        prefix = QStringLiteral("S");
        break;
    default:
        prefix = QStringLiteral("U");
        qCDebug(nestLog).noquote()
            << QStringLiteral("NestObject::nestIdToInternalId / Unknown type %1").arg(int(type));
        break;
    }
    return prefix + QLatin1Char('-') + nestId;
}

bool NestObject::internalIdToNestId(QString internalId, QString& nestId, ObjectType& type)
{
    if (internalId.startsWith(QLatin1Char('T')))
        type = Thermostat;
    else if (internalId.startsWith(QLatin1Char('S')))
        type = SmokeCoAlarm;
    else if (internalId.startsWith(QLatin1Char('X')))
        type = Structure;
    else
        return false;
    nestId = internalId.mid(2);
    return true;
}

NestObject* NestObject::objectFactory(ObjectType type, const QString& id, QObject* parent)
{
    switch (type) {
    case Structure:
        return new NestStructure(id, parent);
    case Thermostat:
        return new NestThermostat(id, parent);
    case SmokeCoAlarm:
        return new NestSmokeCoAlarm(id, parent);
    }
    qCDebug(nestLog).noquote()
        << QStringLiteral("NestObject::factory / unknown object type %1").arg(int(type));
    return nullptr;
}

namespace
{
    // In the device manager's own list format, so that every front end offers the entries.
    QString valueList(const QList<QPair<QString, QString>>& values)
    {
        ListDConfig list;
        for (const auto& value : values)
            list.addKV(value.first, value.second);
        return list.serialize();
    }
} // namespace

NestThermostat::NestThermostat(const QString& id, QObject* parent)
    : NestObject(id, Thermostat, parent)
{
}

void NestThermostat::update(QJsonObject data)
{
    NestObject::update(data);
    const HVACMode mode
        = hvacModeFromString(readText(data, QStringLiteral("hvac_mode"), hvacModeToString(m_hvacMode)));
    if (mode != m_hvacMode) {
        m_hvacMode = mode;
        emit hvacModeChanged(id(), mode);
    }
    const TempUnits units = readText(data, QStringLiteral("temperature_scale"),
                                m_tempUnits == Fahrenheit ? QStringLiteral("F") : QStringLiteral("C"))
            == QLatin1String("F")
        ? Fahrenheit
        : Celsius;
    if (units != m_tempUnits) {
        m_tempUnits = units;
        emit tempUnitsChanged(id(), units);
    }
    const QString suffix = units == Fahrenheit ? QStringLiteral("_f") : QStringLiteral("_c");
    const double ambient = readDouble(data, QStringLiteral("ambient_temperature") + suffix, m_ambient);
    if (ambient != m_ambient) {
        m_ambient = ambient;
        emit ambientChanged(id(), ambient);
    }
    const double target
        = readDouble(data, QStringLiteral("target_temperature") + suffix, m_targetTemperature);
    if (target != m_targetTemperature) {
        m_targetTemperature = target;
        emit targetTemperatureChanged(id(), target);
    }
    const bool canCool = readBool(data, QStringLiteral("can_cool"), m_canCool);
    if (canCool != m_canCool) {
        m_canCool = canCool;
        emit canCoolChanged(id(), canCool);
    }
    const bool canHeat = readBool(data, QStringLiteral("can_heat"), m_canHeat);
    if (canHeat != m_canHeat) {
        m_canHeat = canHeat;
        emit canHeatChanged(id(), canHeat);
    }
}

void NestThermostat::connectSignals()
{
    NestObject::connectSignals();
    Nest* nest = client();
    if (!nest)
        return;
    connect(this, &NestThermostat::ambientChanged, nest, &Nest::ambientChanged);
    connect(this, &NestThermostat::hvacModeChanged, nest, &Nest::hvacModeChanged);
    connect(this, &NestThermostat::targetTemperatureChanged, nest, &Nest::targetTemperatureChanged);
    connect(this, &NestThermostat::tempUnitsChanged, nest, &Nest::tempUnitsChanged);
    connect(this, &NestThermostat::canCoolChanged, nest, &Nest::canCoolChanged);
    connect(this, &NestThermostat::canHeatChanged, nest, &Nest::canHeatChanged);
}

QString NestThermostat::hvacModeValues() const
{
    QList<QPair<QString, QString>> values;
    if (m_canCool)
        values << qMakePair(QStringLiteral("Cool"), QStringLiteral("cool"));
    if (m_canHeat)
        values << qMakePair(QStringLiteral("Heat"), QStringLiteral("heat"));
    if (m_canCool && m_canHeat)
        values << qMakePair(QStringLiteral("Heat-Cool"), QStringLiteral("heat-cool"));
    values << qMakePair(QStringLiteral("Off"), QStringLiteral("off"));
    return valueList(values);
}

QString NestThermostat::hvacModeToString(HVACMode mode)
{
    switch (mode) {
    case Cool:
        return QStringLiteral("cool");
    case Heat:
        return QStringLiteral("heat");
    case HeatCool:
        return QStringLiteral("heat-cool");
    default:
        return QStringLiteral("off");
    }
}

NestThermostat::HVACMode NestThermostat::hvacModeFromString(const QString& text)
{
    if (text == QLatin1String("heat"))
        return Heat;
    if (text == QLatin1String("cool"))
        return Cool;
    if (text == QLatin1String("heat-cool"))
        return HeatCool;
    return Off;
}

NestSmokeCoAlarm::NestSmokeCoAlarm(const QString& id, QObject* parent)
    : NestObject(id, SmokeCoAlarm, parent)
{
}

void NestSmokeCoAlarm::update(QJsonObject data)
{
    NestObject::update(data);
    const QString co = readText(data, QStringLiteral("co_alarm_state"), m_coAlarmState);
    if (co != m_coAlarmState) {
        m_coAlarmState = co;
        emit coAlarmStateChanged(id(), co);
    }
    const QString smoke = readText(data, QStringLiteral("smoke_alarm_state"), m_smokeAlarmState);
    if (smoke != m_smokeAlarmState) {
        m_smokeAlarmState = smoke;
        emit smokeAlarmStateChanged(id(), smoke);
    }
    const QString battery = readText(data, QStringLiteral("battery_health"), m_batteryHealth);
    if (battery != m_batteryHealth) {
        m_batteryHealth = battery;
        emit batteryHealthChanged(id(), battery);
    }
}

void NestSmokeCoAlarm::connectSignals()
{
    NestObject::connectSignals();
    Nest* nest = client();
    if (!nest)
        return;
    connect(this, &NestSmokeCoAlarm::batteryHealthChanged, nest, &Nest::batteryHealthChanged);
    connect(this, &NestSmokeCoAlarm::coAlarmStateChanged, nest, &Nest::coAlarmStateChanged);
    connect(this, &NestSmokeCoAlarm::smokeAlarmStateChanged, nest, &Nest::smokeAlarmStateChanged);
}

NestStructure::NestStructure(const QString& id, QObject* parent)
    : NestObject(id, Structure, parent)
{
}

void NestStructure::update(QJsonObject data)
{
    NestObject::update(data);
    const QString away = readText(data, QStringLiteral("away"), m_away);
    if (away != m_away) {
        m_away = away;
        emit awayChanged(id(), away);
    }
}

void NestStructure::connectSignals()
{
    NestObject::connectSignals();
    if (Nest* nest = client())
        connect(this, &NestStructure::awayChanged, nest, &Nest::awayChanged);
}

QString NestStructure::awayValues() const
{
    return valueList({ qMakePair(QStringLiteral("Away"), QStringLiteral("away")),
        qMakePair(QStringLiteral("Home"), QStringLiteral("home")),
        qMakePair(QStringLiteral("Auto-Away"), QStringLiteral("auto-away")) });
}

} // namespace Nortavex
