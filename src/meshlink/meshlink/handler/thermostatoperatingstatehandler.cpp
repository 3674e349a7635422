#include "meshlink/handler/thermostatoperatingstatehandler.h"

#include "meshlink/commandClass/thermostatoperatingstate.h"

namespace Meshlink
{

ThermostatOperatingStateHandler::ThermostatOperatingStateHandler(QWeakPointer<Node> node)
    : ThermostatStateByteHandler(node, &CommandClass::ThermostatOperatingState::get,
        &CommandClass::ThermostatOperatingState::parseReport)
{
}

QString ThermostatOperatingStateHandler::name() const
{
    return tr("Thermostat Operating State");
}

QString ThermostatOperatingStateHandler::stateName(quint8 state)
{
    switch (state) {
    case 0:
        return tr("Idle");
    case 1:
        return tr("Heating");
    case 2:
        return tr("Cooling");
    case 3:
        return tr("Fan Only");
    case 4:
        return tr("Pending Heat");
    case 5:
        return tr("Pending Cool");
    case 6:
        return tr("Vent/Economizer");
    case 7:
        return tr("Aux Heating");
    case 8:
        return tr("2nd Stage Heating");
    case 9:
        return tr("2nd Stage Cooling");
    case 10:
        return tr("2nd Stage Aux Heat");
    case 11:
        return tr("3rd Stage Aux Heat");
    default:
        return tr("Unknown");
    }
}

} // namespace Meshlink
