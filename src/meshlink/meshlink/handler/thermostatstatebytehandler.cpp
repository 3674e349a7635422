#include "meshlink/handler/thermostatstatebytehandler.h"

#include "meshlink/handler/thermostathandlercommon.h"

namespace Meshlink
{

ThermostatStateByteHandler::ThermostatStateByteHandler(
    QWeakPointer<Node> node, GetCommand get, ReportParser parse)
    : ICommandClassHandler(node)
    , m_get(get)
    , m_parse(parse)
{
}

void ThermostatStateByteHandler::start()
{
    ICommandClassHandler::start();
    getState();
}

void ThermostatStateByteHandler::onPoll()
{
    getState();
}

void ThermostatStateByteHandler::getState()
{
    ThermostatHandlerCommon::requestReport(
        this, m_get(), 0x03, [this](const QByteArray& reply) { handleReport(reply); });
}

bool ThermostatStateByteHandler::onCommand(CommandPtr command)
{
    return command && handleReport(command->data());
}

bool ThermostatStateByteHandler::handleReport(const QByteArray& payload)
{
    quint8 state = 0;
    if (!m_parse(payload, state))
        return false;
    state &= 0x0F;
    if (state != m_state) {
        m_state = state;
        emit stateChanged(state);
    }
    ThermostatHandlerCommon::setNodeStatus(this, true);
    return true;
}

} // namespace Meshlink
