#include "meshlink/handler/thermostatfanstatehandler.h"

#include "meshlink/commandClass/thermostatfanstate.h"
#include "meshlink/node.h"

#include <QPointer>

namespace Meshlink
{

ThermostatFanStateHandler::ThermostatFanStateHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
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

void ThermostatFanStateHandler::start()
{
    ICommandClassHandler::start();
    getState();
}

void ThermostatFanStateHandler::onPoll()
{
    getState();
}

void ThermostatFanStateHandler::getState()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<ThermostatFanStateHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatFanState::get(), 0x45, 0x03,
        [self](bool ok, const QByteArray& reply) {
            if (!self)
                return;
            if (!ok)
                self->setNodeStatus(false);
            else
                self->handleReport(reply);
        },
        5, -1);
}

bool ThermostatFanStateHandler::onCommand(CommandPtr command)
{
    return command && handleReport(command->data());
}

bool ThermostatFanStateHandler::handleReport(const QByteArray& payload)
{
    quint8 state = 0;
    if (!CommandClass::ThermostatFanState::parseReport(payload, state))
        return false;
    state &= 0x0F;
    if (state != m_state) {
        m_state = state;
        emit stateChanged(state);
    }
    setNodeStatus(true);
    return true;
}

void ThermostatFanStateHandler::setNodeStatus(bool responding)
{
    if (const QSharedPointer<Node> n = node())
        n->setStatus(responding ? Node::Responding : Node::NotResponding);
}

} // namespace Meshlink
