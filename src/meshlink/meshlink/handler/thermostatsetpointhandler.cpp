#include "meshlink/handler/thermostatsetpointhandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/thermostatsetpoint.h"
#include "meshlink/handler/thermostathandlercommon.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const QString keySupported = QStringLiteral("supportedSetpoints");
    const QString keyCelsius = QStringLiteral("readoutInCelcius");

    double toCelsius(double fahrenheit)
    {
        return (fahrenheit - 32.0) * 5.0 / 9.0;
    }
}

ThermostatSetpointHandler::ThermostatSetpointHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString ThermostatSetpointHandler::name() const
{
    return tr("Thermostat Setpoint");
}

QString ThermostatSetpointHandler::setpointTypeName(quint8 type)
{
    switch (type) {
    case 1:
        return tr("Heating");
    case 2:
        return tr("Cooling");
    case 7:
        return tr("Furnace");
    case 8:
        return tr("Dry Air");
    case 9:
        return tr("Moist Air");
    case 10:
        return tr("Auto Changeover");
    case 11:
        return tr("Energy Savings Heating");
    case 12:
        return tr("Energy Savings Cooling");
    case 13:
        return tr("Away Heating");
    default:
        return tr("Unknown %1").arg(type);
    }
}

void ThermostatSetpointHandler::start()
{
    ICommandClassHandler::start();
    const QSharedPointer<Node> n = node();
    const QVariantMap map = n ? n->specificHandlerData(commandClassId()).toMap() : QVariantMap();
    if (map.contains(keyCelsius))
        m_readoutInCelcius = map.value(keyCelsius).toBool();
    const QVariantList stored = map.value(keySupported).toList();
    if (stored.isEmpty()) {
        getSupported();
        return;
    }
    m_supported += ThermostatHandlerCommon::toByteList(stored);
    emit supportedSetpointsChanged();
    getSetpoints();
}

void ThermostatSetpointHandler::onPoll()
{
    getSetpoints();
}

void ThermostatSetpointHandler::getSetpoints()
{
    const QList<quint8> types = m_supported;
    for (quint8 type : types)
        getSetpoint(type);
}

void ThermostatSetpointHandler::getSupported()
{
    ThermostatHandlerCommon::requestReport(
        this, CommandClass::ThermostatSetpoint::supportedGet(), 0x05, [this](const QByteArray& reply) {
            QList<quint8> types;
            if (CommandClass::ThermostatSetpoint::parseSupportedReport(reply, types)) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("ThermostatSetpointHandler::getSupported / ") << types;
                m_supported = types;
                emit supportedSetpointsChanged();
                saveSettings();
            }
            getSetpoints();
        });
}

void ThermostatSetpointHandler::getSetpoint(quint8 type)
{
    ThermostatHandlerCommon::requestReport(this, CommandClass::ThermostatSetpoint::get(type), 0x03,
        [this](const QByteArray& reply) { handleReport(reply); });
}

bool ThermostatSetpointHandler::onCommand(CommandPtr command)
{
    return command && handleReport(command->data());
}

bool ThermostatSetpointHandler::handleReport(const QByteArray& payload)
{
    quint8 type = 0;
    double value = 0;
    bool fahrenheit = false;
    if (!CommandClass::ThermostatSetpoint::parseReport(payload, type, value, fahrenheit))
        return false;
    setSetpointInternal(type & 0x0F, fahrenheit ? toCelsius(value) : value, false);
    return true;
}

void ThermostatSetpointHandler::setSetpoint(uchar setpointType, double temperature)
{
    setSetpointInternal(setpointType, m_readoutInCelcius ? temperature : toCelsius(temperature), true);
}

void ThermostatSetpointHandler::setSetpointInternal(quint8 type, double celsius, bool send)
{
    double& stored = m_values[type];
    if (stored == celsius)
        return;
    stored = celsius;
    emit setpointChanged(type, shown(celsius));
    if (!m_supported.contains(type)) {
        m_supported.append(type);
        emit supportedSetpointsChanged();
    }
    if (send)
        ThermostatHandlerCommon::sendSet(this, CommandClass::ThermostatSetpoint::set(type, celsius, false));
}

void ThermostatSetpointHandler::setReadoutInCelcius(bool celsius)
{
    if (celsius == m_readoutInCelcius)
        return;
    m_readoutInCelcius = celsius;
    saveSettings();
    const QList<quint8> types = m_supported;
    for (quint8 type : types)
        emit setpointChanged(type, setpoint(type));
    emit unitsChanged();
}

double ThermostatSetpointHandler::setpoint(quint8 type)
{
    return shown(m_values[type]);
}

double ThermostatSetpointHandler::shown(double celsius) const
{
    return m_readoutInCelcius ? celsius : celsius * 9.0 / 5.0 + 32.0;
}

void ThermostatSetpointHandler::saveSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    n->setSpecificHandlerData(commandClassId(),
        QVariantMap { { keySupported, ThermostatHandlerCommon::toVariantList(m_supported) },
            { keyCelsius, m_readoutInCelcius } });
}

} // namespace Meshlink
