#include "meshlink/handler/thermostatoperatingstatehandler.h"

#include "meshlink/commandClass/thermostatoperatingstate.h"
#include "meshlink/node.h"

#include <QPointer>

namespace Meshlink
{

ThermostatOperatingStateHandler::ThermostatOperatingStateHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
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

void ThermostatOperatingStateHandler::start()
{
    ICommandClassHandler::start();
    getState();
}

void ThermostatOperatingStateHandler::onPoll()
{
    getState();
}

void ThermostatOperatingStateHandler::getState()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<ThermostatOperatingStateHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatOperatingState::get(), 0x42, 0x03,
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

bool ThermostatOperatingStateHandler::onCommand(CommandPtr command)
{
    return command && handleReport(command->data());
}

bool ThermostatOperatingStateHandler::handleReport(const QByteArray& payload)
{
    quint8 state = 0;
    if (!CommandClass::ThermostatOperatingState::parseReport(payload, state))
        return false;
    state &= 0x0F;
    if (state != m_state) {
        m_state = state;
        emit stateChanged(state);
    }
    setNodeStatus(true);
    return true;
}

void ThermostatOperatingStateHandler::setNodeStatus(bool responding)
{
    if (const QSharedPointer<Node> n = node())
        n->setStatus(responding ? Node::Responding : Node::NotResponding);
}

} // namespace Meshlink
