#include "meshlink/handler/thermostatsetbackhandler.h"

#include "meshlink/commandClass/thermostatsetback.h"
#include "meshlink/handler/thermostathandlercommon.h"

namespace Meshlink
{

ThermostatSetbackHandler::ThermostatSetbackHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString ThermostatSetbackHandler::name() const
{
    return tr("Thermostat Setback");
}

void ThermostatSetbackHandler::start()
{
    ICommandClassHandler::start();
    getState();
}

void ThermostatSetbackHandler::onPoll()
{
    getState();
}

void ThermostatSetbackHandler::setState(quint8 type, quint8 state)
{
    setStateInternal(type, state, true);
}

void ThermostatSetbackHandler::getState()
{
    ThermostatHandlerCommon::requestReport(this, CommandClass::ThermostatSetback::get(), 0x03,
        [this](const QByteArray& reply) { handleReport(reply); });
}

void ThermostatSetbackHandler::setStateInternal(quint8 type, quint8 state, bool send)
{
    if (type == m_type && state == m_state)
        return;
    m_type = type;
    m_state = state;
    emit stateChanged(type, state);
    if (send)
        ThermostatHandlerCommon::sendSet(this, CommandClass::ThermostatSetback::set(type, state));
}

bool ThermostatSetbackHandler::onCommand(CommandPtr command)
{
    return command && handleReport(command->data());
}

bool ThermostatSetbackHandler::handleReport(const QByteArray& payload)
{
    quint8 type = 0;
    quint8 state = 0;
    if (!CommandClass::ThermostatSetback::parseReport(payload, type, state))
        return false;
    type &= 0x03;
    if (type != m_type || state != m_state) {
        m_type = type;
        m_state = state;
        emit stateChanged(type, state);
    }
    ThermostatHandlerCommon::setNodeStatus(this, true);
    return true;
}

} // namespace Meshlink
