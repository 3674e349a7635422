#include "meshlinkcontrol.h"

#include "meshlinkcomponent.h"
#include "meshlinkdevice.h"

#include "meshlink/controller.h"
#include "meshlink/handler/basichandler.h"
#include "meshlink/handler/batteryhandler.h"
#include "meshlink/handler/doorlockhandler.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensorbinaryhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/handler/switchbinaryhandler.h"
#include "meshlink/handler/switchmultilevelhandler.h"
#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/handler/thermostatfanstatehandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/handler/thermostatoperatingstatehandler.h"
#include "meshlink/handler/thermostatsetpointhandler.h"

#include "meshlink/logging.h"
#include <QDebug>

using namespace Meshlink;

namespace
{
QString number(double value)
{
    return QString::number(value, 'g', 6);
}
} // namespace

MeshlinkControl::MeshlinkControl(const Nortavex::Control& description, QObject* parent)
    : Nortavex::Control(description, parent)
{
    const QStringList parts = internalId().split(QLatin1Char('-'));
    if (parts.size() >= 3) {
        m_nodeId = parts.at(0).toInt();
        m_endPointId = parts.at(1).toInt();
        m_commandClass = parts.at(2).toInt();
        m_index = parts.size() >= 4 ? parts.at(3).toInt() : 0;
    }
}

bool MeshlinkControl::handlesRequests(int commandClass)
{
    switch (commandClass) {
    case 0x20:
    case 0x25:
    case 0x26:
    case 0x40:
    case 0x43:
    case 0x44:
    case 0x62:
        return true;
    default:
        return false;
    }
}

void MeshlinkControl::setValueText(const QString& text)
{
    setHardwareValue(text);
}

void MeshlinkControl::setUnits(Nortavex::ISettings::UnitSystem units)
{
    m_units = units;
}

void MeshlinkControl::setNodeProperties(NodePtr node)
{
    if (!node)
        return;
    if (m_watchedNode.toStrongRef() != node) {
        disconnect(m_nodeConnection);
        m_watchedNode = node;
        const QWeakPointer<Node> weak = node;
        m_nodeConnection = connect(
            node.data(), &Node::handlerAdded, this,
            [this, weak](ICommandClassHandlerPtr) {
                if (const auto strong = weak.toStrongRef())
                    registerHandler(strong);
            },
            Qt::DirectConnection);
    }
    qCDebug(lcMeshlink) << "MeshlinkControl::setNodeProperties / " << m_commandClass;
    registerHandler(node);
}

void MeshlinkControl::registerHandler(NodePtr node)
{
    if (!node)
        return;
    const ICommandClassHandlerPtr current = node->handler(quint16(m_commandClass));
    if (!current) {
        // The thermostat classes write their debug line also without a handler.
        switch (m_commandClass) {
        case 0x40:
            updateThermostatMode(node);
            break;
        case 0x42:
            updateThermostatOperatingState(node);
            break;
        case 0x43:
            updateThermostatSetpoint(node);
            break;
        case 0x44:
            updateThermostatFanMode(node);
            break;
        case 0x45:
            updateThermostatFanState(node);
            break;
        default:
            break;
        }
        return;
    }
    if (m_bound.toStrongRef() == current)
        return;
    for (const auto& connection : m_handlerConnections)
        disconnect(connection);
    m_handlerConnections.clear();
    bool bound = true;
    switch (m_commandClass) {
    case 0x20:
        if (auto h = qSharedPointerDynamicCast<BasicHandler>(current)) {
            m_handlerConnections << connect(
                h.data(), &BasicHandler::valueChanged, this, &MeshlinkControl::handleBasic);
            if (h->isValid())
                setValueText(QString::number(h->value()));
        }
        break;
    case 0x25:
        if (auto h = qSharedPointerDynamicCast<SwitchBinaryHandler>(current)) {
            m_handlerConnections << connect(
                h.data(), &SwitchBinaryHandler::valueChanged, this, &MeshlinkControl::handleSwitchBinary);
            handleSwitchBinary(h->value());
        }
        break;
    case 0x26:
        if (auto h = qSharedPointerDynamicCast<SwitchMultiLevelHandler>(current)) {
            m_handlerConnections << connect(h.data(), &SwitchMultiLevelHandler::valueChanged, this,
                &MeshlinkControl::handleSwitchMultiLevel);
            handleSwitchMultiLevel(h->value());
        }
        break;
    case 0x31:
        if (auto h = qSharedPointerDynamicCast<SensorMultiLevelHandler>(current)) {
            m_handlerConnections << connect(h.data(), &SensorMultiLevelHandler::valuesChanged, this,
                &MeshlinkControl::handleSensorMultiLevelChanged);
            m_handlerConnections << connect(h.data(), &SensorMultiLevelHandler::scaleChanged, this,
                &MeshlinkControl::handleSensorMultiLevelChanged);
            if (h->isValid()) {
                qCDebug(lcMeshlink) << "Sensor valid!" << m_index << h->value(quint8(m_index));
                updateSensorMultiLevel(node);
            } else {
                qCDebug(lcMeshlink) << "Sensor invalid.";
            }
        }
        break;
    case 0x32:
        if (auto h = qSharedPointerDynamicCast<MeterHandler>(current)) {
            m_handlerConnections << connect(
                h.data(), &MeterHandler::meterTypeChanged, this, &MeshlinkControl::handleMeterChanged);
            m_handlerConnections << connect(
                h.data(), &MeterHandler::valuesChanged, this, &MeshlinkControl::handleMeterChanged);
            if (h->isValid())
                updateMeter(node);
        }
        break;
    case 0x40:
        if (auto h = qSharedPointerDynamicCast<ThermostatModeHandler>(current)) {
            m_handlerConnections << connect(h.data(), &ThermostatModeHandler::modeChanged, this,
                &MeshlinkControl::handleThermostatModeChanged);
        }
        updateThermostatMode(node);
        break;
    case 0x30:
        if (auto h = qSharedPointerDynamicCast<SensorBinaryHandler>(current)) {
            m_handlerConnections << connect(h.data(), &SensorBinaryHandler::supportedSensorsChanged, this,
                &MeshlinkControl::handleSensorBinaryChanged);
            m_handlerConnections << connect(h.data(), &SensorBinaryHandler::sensorChanged, this,
                &MeshlinkControl::handleSensorBinaryChanged);
            if (h->isValid())
                updateSensorBinary(node);
        }
        break;
    case 0x42:
        if (auto h = qSharedPointerDynamicCast<ThermostatOperatingStateHandler>(current))
            m_handlerConnections << connect(h.data(), &ThermostatStateByteHandler::stateChanged, this,
                &MeshlinkControl::handleThermostatsOperatingStateChanged);
        updateThermostatOperatingState(node);
        break;
    case 0x43:
        if (auto h = qSharedPointerDynamicCast<ThermostatSetpointHandler>(current)) {
            m_handlerConnections << connect(h.data(), &ThermostatSetpointHandler::setpointChanged, this,
                &MeshlinkControl::handleThermostatSetpointChanged);
            m_handlerConnections << connect(h.data(), &ThermostatSetpointHandler::unitsChanged, this,
                &MeshlinkControl::handleThermostatSetpointChanged);
        }
        updateThermostatSetpoint(node);
        break;
    case 0x44:
        if (auto h = qSharedPointerDynamicCast<ThermostatFanModeHandler>(current))
            m_handlerConnections << connect(h.data(), &ThermostatFanModeHandler::modeChanged, this,
                &MeshlinkControl::handleThermostatFanModeChanged);
        updateThermostatFanMode(node);
        break;
    case 0x45:
        if (auto h = qSharedPointerDynamicCast<ThermostatFanStateHandler>(current))
            m_handlerConnections << connect(h.data(), &ThermostatStateByteHandler::stateChanged, this,
                &MeshlinkControl::handleThermostatsFanStateChanged);
        updateThermostatFanState(node);
        break;
    case 0x62:
        if (auto h = qSharedPointerDynamicCast<DoorLockHandler>(current)) {
            m_handlerConnections << connect(
                h.data(), &DoorLockHandler::lockModeChanged, this, &MeshlinkControl::handleDoorLockChanged);
            if (h->isValid())
                updateDoorLock(node);
        }
        break;
    case 0x80:
        if (auto h = qSharedPointerDynamicCast<BatteryHandler>(current)) {
            m_handlerConnections << connect(
                h.data(), &BatteryHandler::valueChanged, this, &MeshlinkControl::handleBatteryChanged);
            if (h->isValid())
                updateBattery(node);
        }
        break;
    default:
        bound = false;
        break;
    }
    if (bound && !m_handlerConnections.isEmpty())
        m_bound = current;
}

NodePtr MeshlinkControl::node() const
{
    auto* device = qobject_cast<Nortavex::Device*>(parent());
    auto* component = device ? qobject_cast<MeshlinkComponent*>(device->parent()) : nullptr;
    if (!component || !component->controller())
        return NodePtr();
    return component->controller()->node(quint8(m_nodeId), quint8(m_endPointId));
}

NodePtr MeshlinkControl::resolve(NodePtr node, const char* kind) const
{
    if (!node)
        node = this->node();
    if (!node)
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("MeshlinkControl::update%1 / could not find node. ").arg(QLatin1String(kind));
    return node;
}

void MeshlinkControl::handleBasic(uchar value)
{
    setValueText(QString::number(value));
}

void MeshlinkControl::handleSwitchBinary(bool value)
{
    setValueText(value ? QStringLiteral("1") : QStringLiteral("0"));
}

void MeshlinkControl::handleSwitchMultiLevel(uchar value)
{
    setValueText(QString::number(qMin<int>(value, 99)));
}

void MeshlinkControl::handleSensorMultiLevelChanged()
{
    updateSensorMultiLevel(NodePtr());
}

void MeshlinkControl::handleMeterChanged()
{
    updateMeter(NodePtr());
}

void MeshlinkControl::handleBatteryChanged()
{
    updateBattery(NodePtr());
}

void MeshlinkControl::handleDoorLockChanged()
{
    updateDoorLock(NodePtr());
}

void MeshlinkControl::handleThermostatModeChanged()
{
    updateThermostatMode(NodePtr());
}

void MeshlinkControl::handleSensorBinaryChanged()
{
    updateSensorBinary(NodePtr());
}

void MeshlinkControl::handleThermostatsFanStateChanged()
{
    updateThermostatFanState(NodePtr());
}

void MeshlinkControl::handleThermostatsOperatingStateChanged()
{
    updateThermostatOperatingState(NodePtr());
}

void MeshlinkControl::handleThermostatFanModeChanged()
{
    updateThermostatFanMode(NodePtr());
}

void MeshlinkControl::handleThermostatSetpointChanged()
{
    updateThermostatSetpoint(NodePtr());
}

#define MESHLINK_HANDLER_OR_RETURN(Type, kind)                                                               \
    node = resolve(node, kind);                                                                              \
    if (!node)                                                                                               \
        return;                                                                                              \
    const auto h = node->handler<Type>();                                                                    \
    if (!h) {                                                                                                \
        qCDebug(lcMeshlink).noquote()                                                                        \
            << QStringLiteral("MeshlinkControl::update%1 / could not find %1Handler.")                       \
                   .arg(QLatin1String(kind));                                                                \
        return;                                                                                              \
    }

void MeshlinkControl::updateBattery(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(BatteryHandler, "Battery")
    const quint8 level = h->value();
    setValueText(level <= 100 ? QStringLiteral("%1%").arg(level) : tr("Low"));
}

void MeshlinkControl::updateDoorLock(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(DoorLockHandler, "DoorLock")
    setValueText(h->lockMode() == 0xFF ? QStringLiteral("1") : QStringLiteral("0"));
}

void MeshlinkControl::updateMeter(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(MeterHandler, "Meter")
    setValueText(number(h->value(quint8(m_index))));
}

void MeshlinkControl::updateSensorMultiLevel(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(SensorMultiLevelHandler, "SensorMultiLevel")
    setValueText(number(h->value(quint8(m_index))));
}

void MeshlinkControl::updateThermostatMode(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(ThermostatModeHandler, "ThermostatMode")
    setValueText(QString::number(h->mode()));
}

void MeshlinkControl::updateSensorBinary(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(SensorBinaryHandler, "SensorBinary")
    QString text;
    for (quint8 type : h->supportedSensors())
        text
            += QStringLiteral("%1 = %2\n").arg(SensorBinaryHandler::sensorTypeName(type)).arg(h->value(type));
    setValueText(text);
}

void MeshlinkControl::updateThermostatFanMode(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(ThermostatFanModeHandler, "ThermostatFanMode")
    if (m_index == 0)
        setValueText(QString::number(h->mode()));
    else if (m_index == 1)
        setValueText(h->off() ? QStringLiteral("0") : QStringLiteral("1"));
}

void MeshlinkControl::updateThermostatFanState(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(ThermostatFanStateHandler, "ThermostatFanState")
    setValueText(ThermostatFanStateHandler::stateName(h->state()));
}

void MeshlinkControl::updateThermostatOperatingState(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(ThermostatOperatingStateHandler, "ThermostatOperatingState")
    setValueText(ThermostatOperatingStateHandler::stateName(h->state()));
}

void MeshlinkControl::updateThermostatSetpoint(NodePtr node)
{
    MESHLINK_HANDLER_OR_RETURN(ThermostatSetpointHandler, "ThermostatSetpoint")
    // The readout unit belongs to the handler: it follows the host's unit system here.
    if (m_units == Nortavex::ISettings::METRIC && !h->readoutInCelcius())
        h->setReadoutInCelcius(true);
    else if (m_units == Nortavex::ISettings::IMPERIAL && h->readoutInCelcius())
        h->setReadoutInCelcius(false);
    setValueText(number(h->setpoint(quint8(m_index))));
}

#undef MESHLINK_HANDLER_OR_RETURN

void MeshlinkControl::request(NodePtr node, int index, const QString& value)
{
    if (!handlesRequests(m_commandClass))
        return;
    // A text that is not the expected number is refused: reading it as 0 would unlock a door,
    // switch a light off or set a thermostat to 0 degrees.
    bool ok = false;
    qlonglong number = 0;
    double real = 0.0;
    if (m_commandClass == 0x43)
        real = value.trimmed().toDouble(&ok);
    else if (m_commandClass == 0x44 && index != 0)
        ok = true; // "1" is on, any other text off
    else
        number = value.trimmed().toLongLong(&ok);
    if (!ok) {
        qCDebug(lcMeshlink) << "MeshlinkControl::request / not a number, ignored:" << value;
        return;
    }
    switch (m_commandClass) {
    case 0x20:
        if (auto h = node->handler<BasicHandler>()) {
            const quint8 v = quint8(number & 0xFF);
            h->setValue(v);
            setValueText(QString::number(v));
        }
        break;
    case 0x25:
        if (auto h = node->handler<SwitchBinaryHandler>()) {
            h->setValue(number != 0);
            setValueText(h->value() ? QStringLiteral("1") : QStringLiteral("0"));
        }
        break;
    case 0x26:
        if (auto h = node->handler<SwitchMultiLevelHandler>()) {
            const quint8 level = quint8(qMin<int>(int(number & 0xFF), 99));
            h->setValue(level);
            setValueText(QString::number(h->value()));
        }
        break;
    case 0x40:
        if (auto h = node->handler<ThermostatModeHandler>()) {
            h->setMode(quint8(number & 0xFF));
            setValueText(value);
        }
        break;
    case 0x43:
        if (auto h = node->handler<ThermostatSetpointHandler>()) {
            h->setSetpoint(quint8(index), real);
            setValueText(value);
        }
        break;
    case 0x44:
        if (auto h = node->handler<ThermostatFanModeHandler>()) {
            if (index == 0)
                h->setMode(quint8(number & 0xFF), h->off());
            else if (index == 1)
                h->setMode(h->mode(), value != QLatin1String("1"));
            setValueText(value);
        }
        break;
    case 0x62:
        if (auto h = node->handler<DoorLockHandler>()) {
            h->setLockMode(number != 0 ? 0xFF : 0x00);
            setValueText(h->lockMode() == 0xFF ? QStringLiteral("1") : QStringLiteral("0"));
        }
        break;
    default:
        break;
    }
}
