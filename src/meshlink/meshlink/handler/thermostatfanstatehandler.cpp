#include "meshlink/handler/thermostatfanstatehandler.h"

#include "meshlink/commandClass/thermostatfanstate.h"

namespace Meshlink
{

ThermostatFanStateHandler::ThermostatFanStateHandler(QWeakPointer<Node> node)
    : ThermostatStateByteHandler(
        node, &CommandClass::ThermostatFanState::get, &CommandClass::ThermostatFanState::parseReport)
{
}

QString ThermostatFanStateHandler::name() const
{
    return tr("Thermostat Fan State");
}

QString ThermostatFanStateHandler::stateName(quint8 state)
{
    switch (state) {
    case 0:
        return tr("Idle");
    case 1:
        return tr("Running / Running Low");
    case 2:
        return tr("Running High");
    default:
        return tr("Unknown");
    }
}

} // namespace Meshlink
