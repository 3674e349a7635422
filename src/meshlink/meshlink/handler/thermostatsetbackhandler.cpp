#include "meshlink/handler/thermostatsetbackhandler.h"

#include "meshlink/commandClass/thermostatsetback.h"
#include "meshlink/node.h"

#include <QPointer>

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
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<ThermostatSetbackHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatSetback::get(), 0x47, 0x03,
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

void ThermostatSetbackHandler::setStateInternal(quint8 type, quint8 state, bool send)
{
    if (type == m_type && state == m_state)
        return;
    m_type = type;
    m_state = state;
    emit stateChanged(type, state);
    const QSharedPointer<Node> n = node();
    if (!send || !n)
        return;
    QPointer<ThermostatSetbackHandler> self(this);
    queueCommand(n->nodeId(), n->endPointId(), CommandClass::ThermostatSetback::set(type, state), true,
        [self](bool ok) {
            if (self)
                self->setNodeStatus(ok);
        });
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
    setNodeStatus(true);
    return true;
}

void ThermostatSetbackHandler::setNodeStatus(bool responding)
{
    if (const QSharedPointer<Node> n = node())
        n->setStatus(responding ? Node::Responding : Node::NotResponding);
}

} // namespace Meshlink
