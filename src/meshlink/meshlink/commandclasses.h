#pragma once

#include <QSharedPointer>
#include <QWeakPointer>
#include <QtGlobal>

namespace Meshlink
{

class ICommandClassHandler;
class IMeshlinkAPI;
class Node;

// The command classes the stack knows by id, in one place: the node's interview, the
// controller's own answers, the handlers and the handler table below name them from here.
namespace CommandClassId
{
    constexpr quint16 NoOperation = 0x00;
    constexpr quint16 Basic = 0x20;
    constexpr quint16 ControllerReplication = 0x21;
    constexpr quint16 SwitchBinary = 0x25;
    constexpr quint16 SwitchMultilevel = 0x26;
    constexpr quint16 SwitchAll = 0x27;
    constexpr quint16 SensorBinary = 0x30;
    constexpr quint16 SensorMultilevel = 0x31;
    constexpr quint16 Meter = 0x32;
    constexpr quint16 ThermostatMode = 0x40;
    constexpr quint16 ThermostatOperatingState = 0x42;
    constexpr quint16 ThermostatSetpoint = 0x43;
    constexpr quint16 ThermostatFanMode = 0x44;
    constexpr quint16 ThermostatFanState = 0x45;
    constexpr quint16 ThermostatSetback = 0x47;
    constexpr quint16 MultiChannel = 0x60;
    constexpr quint16 DoorLock = 0x62;
    constexpr quint16 Configuration = 0x70;
    constexpr quint16 Alarm = 0x71;
    constexpr quint16 ManufacturerSpecific = 0x72;
    constexpr quint16 NodeNaming = 0x77;
    constexpr quint16 Battery = 0x80;
    constexpr quint16 Clock = 0x81;
    constexpr quint16 WakeUp = 0x84;
    constexpr quint16 Association = 0x85;
    constexpr quint16 Version = 0x86;
    constexpr quint16 Security = 0x98;
    // Not a class: in a node's class list, the classes after it are the ones it controls.
    constexpr quint16 Mark = 0xEF;
} // namespace CommandClassId

// The handler of a command class for one node or end point; null for a class without one.
QSharedPointer<ICommandClassHandler> createCommandClassHandler(
    quint16 commandClass, QWeakPointer<Node> node, IMeshlinkAPI* api);

} // namespace Meshlink
