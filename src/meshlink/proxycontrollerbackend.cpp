#include "proxycontrollerbackend.h"

#include "channelids.h"
#include "meshlinkcomponent.h"
#include "proxymessage.h"

#include "meshlink/handler/associationhandler.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/handler/switchallhandler.h"
#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/handler/thermostatsetpointhandler.h"
#include "meshlink/node.h"
#include "shared/streamhelpers.h"

#include "meshlink/logging.h"
#include <QDebug>

using namespace MeshlinkChannel;

ProxyControllerBackend::ProxyControllerBackend(MeshlinkComponent* component, QObject* parent)
    : QObject(parent)
    , m_component(component)
    , m_componentId(component->id())
{
    Meshlink::Controller* c = component->controller();
    connect(c, &Meshlink::Controller::connected, this, &ProxyControllerBackend::connected);
    connect(c, &Meshlink::Controller::disconnected, this, &ProxyControllerBackend::disconnected);
    connect(c, &Meshlink::Controller::nodesChanged, this, &ProxyControllerBackend::nodesChanged);
    connect(c, &Meshlink::Controller::initialized, this, &ProxyControllerBackend::nodesChanged);
    // Home id, own node id and capabilities are learnt while the controller initialises; a
    // front end that asked for the state before would otherwise keep the values of before.
    connect(c, &Meshlink::Controller::initialized, this, &ProxyControllerBackend::homeNodeIdChanged);
    connect(c, &Meshlink::Controller::initialized, this, &ProxyControllerBackend::capabilitiesChanged);
    connect(c, &Meshlink::Controller::nodeInitialized, this, &ProxyControllerBackend::onNodeUpdated);
    connect(c, &Meshlink::Controller::modeChanged, this, &ProxyControllerBackend::modeChanged);
    connect(component, &MeshlinkComponent::reachChanged, this, &ProxyControllerBackend::reachChanged);
    connect(c, &Meshlink::Controller::networkStep, this,
        [this](bool add, Meshlink::Controller::NetworkStep step, quint8 nodeId) {
            ControllerStepProxy message(add, int(step), nodeId);
            publish(message);
        });
}

namespace
{
ControllerReachProxy reachOf(MeshlinkComponent* component)
{
    static_assert(int(MeshlinkComponent::PortNotOpen) == int(ControllerReachProxy::PortNotOpen)
            && int(MeshlinkComponent::NoAnswer) == int(ControllerReachProxy::NoAnswer)
            && int(MeshlinkComponent::Answers) == int(ControllerReachProxy::Answers),
        "one set of reach states on both sides");
    return component ? ControllerReachProxy(int(component->reach()), component->reachReason())
                     : ControllerReachProxy();
}
} // namespace

void ProxyControllerBackend::reachChanged()
{
    ControllerReachProxy message = reachOf(m_component);
    publish(message);
}

Meshlink::Controller* ProxyControllerBackend::controller() const
{
    return m_component ? m_component->controller() : nullptr;
}

void ProxyControllerBackend::inbound(quint64 componentId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(componentId)
    Meshlink::Controller* c = controller();
    if (!c)
        return;
    auto readFlags = [&message](bool* networkWide, bool* highPower) {
        auto stream = Nortavex::makeStream(message, QIODevice::ReadOnly);
        *stream >> *networkWide >> *highPower;
    };
    bool networkWide = false;
    bool highPower = false;
    switch (msgId) {
    case StateRequest:
        sendFullState();
        break;
    case Reset:
        c->reset();
        break;
    case SoftReset:
        c->softReset();
        break;
    case AddNode:
        readFlags(&networkWide, &highPower);
        c->addNode(networkWide, highPower);
        break;
    case StopAddNode:
        c->stopAddNode();
        break;
    case RemoveNode:
        readFlags(&networkWide, &highPower);
        c->removeNode(networkWide, highPower);
        break;
    case StopRemoveNode:
        c->stopRemoveNode();
        break;
    case StartLearnMode:
        // A refused start leaves the mode as it was: told again, so the learn button follows.
        if (!c->startLearnMode())
            modeChanged(c->mode());
        break;
    case StopLearnMode:
        c->stopLearnMode();
        break;
    case SwitchAllOn:
        c->switchAllOn();
        break;
    case SwitchAllOff:
        c->switchAllOff();
        break;
    case HandlerRecord:
        updateHandler(message);
        break;
    default:
        qCDebug(lcMeshlink) << "ProxyControllerBackend::inbound / unknown command " << msgId;
        break;
    }
}

void ProxyControllerBackend::publish(ProxyMessage& message)
{
    emit outbound(m_componentId, StateMessage, message.toByteArray());
}

void ProxyControllerBackend::homeNodeIdChanged()
{
    NodeIdProxy message(controller());
    publish(message);
}

void ProxyControllerBackend::connected()
{
    ConnectedProxy message(controller());
    publish(message);
}

void ProxyControllerBackend::disconnected()
{
    ConnectedProxy message(controller());
    publish(message);
}

void ProxyControllerBackend::modeChanged(Meshlink::Controller::Mode mode)
{
    Q_UNUSED(mode) // the mode is read again from the controller
    ControllerModeProxy message(controller());
    publish(message);
}

void ProxyControllerBackend::capabilitiesChanged()
{
    ControllerCapabilitiesProxy message(controller());
    publish(message);
}

void ProxyControllerBackend::sendFullState()
{
    Meshlink::Controller* c = controller();
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    NodeIdProxy nodeId(c);
    ConnectedProxy connected(c);
    AllNodesProxy nodes(c);
    ControllerModeProxy mode(c);
    ControllerCapabilitiesProxy capabilities(c);
    ControllerReachProxy reach = reachOf(m_component);
    for (ProxyMessage* message :
        std::initializer_list<ProxyMessage*> { &nodeId, &connected, &nodes, &mode, &capabilities, &reach }) {
        *stream << qint32(message->typeId());
        message->write(*stream);
    }
    emit outbound(m_componentId, StateRequest, bytes);
}

void ProxyControllerBackend::nodesChanged()
{
    qCDebug(lcMeshlink) << "ProxyControllerBackend::nodesChanged";
    Meshlink::Controller* c = controller();
    if (!c)
        return;
    m_handlerNotifiers.clear();
    m_nodeNotifiers.clear();
    const auto nodes = c->nodes();
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        Meshlink::Node* node = it.value().data();
        if (!node)
            continue;
        auto notifier = QSharedPointer<ProxyNodeUpdater>::create(node->nodeId(), node->endPointId());
        connect(node, &Meshlink::Node::initialized, notifier.data(), &ProxyNodeUpdater::fire);
        connect(
            notifier.data(), &ProxyNodeUpdater::nodeUpdated, this, &ProxyControllerBackend::onNodeUpdated);
        m_nodeNotifiers << notifier;
        setupListeners(node);
    }
    AllNodesProxy message(c);
    publish(message);
}

void ProxyControllerBackend::setupListeners(Meshlink::Node* node)
{
    auto add = [this, node](Meshlink::ICommandClassHandler* handler, auto connectSignals) {
        auto notifier = QSharedPointer<ProxyCommandClassUpdater>::create(
            node->nodeId(), node->endPointId(), handler->commandClassId());
        connectSignals(notifier.data());
        connect(notifier.data(), &ProxyCommandClassUpdater::handlerUpdated, this,
            &ProxyControllerBackend::onHandlerUpdated);
        m_handlerNotifiers << notifier;
    };
    using Updater = ProxyCommandClassUpdater;
    if (auto h = node->handler<Meshlink::ThermostatFanModeHandler>()) {
        add(h.data(), [&h](Updater* u) {
            connect(h.data(), &Meshlink::ThermostatFanModeHandler::supportedModesChanged, u, &Updater::fire);
        });
    }
    if (auto h = node->handler<Meshlink::ThermostatModeHandler>()) {
        add(h.data(), [&h](Updater* u) {
            connect(h.data(), &Meshlink::ThermostatModeHandler::supportedModesChanged, u, &Updater::fire);
        });
    }
    if (auto h = node->handler<Meshlink::ThermostatSetpointHandler>()) {
        add(h.data(), [&h](Updater* u) {
            connect(
                h.data(), &Meshlink::ThermostatSetpointHandler::supportedSetpointsChanged, u, &Updater::fire);
        });
    }
    if (auto h = node->handler<Meshlink::MeterHandler>()) {
        qCDebug(lcMeshlink) << "ProxyControllerBackend::nodesChanged / setting up meter.";
        add(h.data(), [&h](Updater* u) {
            connect(h.data(), &Meshlink::MeterHandler::meterTypeChanged, u, &Updater::fire);
        });
    }
    if (auto h = node->handler<Meshlink::SensorMultiLevelHandler>()) {
        add(h.data(), [&h](Updater* u) {
            connect(h.data(), &Meshlink::SensorMultiLevelHandler::scaleChanged, u, &Updater::fire);
            connect(h.data(), &Meshlink::SensorMultiLevelHandler::valuesChanged, u, &Updater::fire);
            connect(h.data(), &Meshlink::SensorMultiLevelHandler::supportedScalesChanged, u, &Updater::fire);
        });
    }
    if (auto h = node->handler<Meshlink::AssociationHandler>()) {
        add(h.data(), [&h](Updater* u) {
            connect(h.data(), &Meshlink::AssociationHandler::associationsChanged, u, &Updater::fire);
        });
    }
    if (auto h = node->handler<Meshlink::SwitchAllHandler>()) {
        add(h.data(), [&h](Updater* u) {
            connect(h.data(), &Meshlink::SwitchAllHandler::modeChanged, u, &Updater::fire);
        });
    }
}

void ProxyControllerBackend::onNodeUpdated(quint8 nodeId, quint8 endPointId)
{
    qCDebug(lcMeshlink) << "ProxyControllerBackend::onNodeUpdated / " << nodeId << endPointId;
    Meshlink::Controller* c = controller();
    const Meshlink::NodePtr node = c ? c->node(nodeId, endPointId) : Meshlink::NodePtr();
    if (!node) {
        qCDebug(lcMeshlink) << "ProxyControllerBackend::onNodeUpdated / can't find node.";
        return;
    }
    QByteArray bytes;
    {
        auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
        *stream << qint8(nodeId) << qint8(endPointId);
        ProxyNode::serialize(node.data(), *stream);
    }
    auto sameNode = [nodeId, endPointId](const QSharedPointer<ProxyCommandClassUpdater>& n) {
        return n->nodeId() == nodeId && n->endPointId() == endPointId;
    };
    m_handlerNotifiers.erase(std::remove_if(m_handlerNotifiers.begin(), m_handlerNotifiers.end(), sameNode),
        m_handlerNotifiers.end());
    setupListeners(node.data());
    emit outbound(m_componentId, NodeUpdated, bytes);
}

QByteArray ProxyControllerBackend::handlerPayload(
    quint8 nodeId, quint8 endPointId, quint16 commandClassId, Meshlink::ICommandClassHandler* handler) const
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << qint8(nodeId) << qint8(endPointId) << qint16(commandClassId);
    ProxyCommandClassHandler::serializeHandler(handler, *stream);
    return bytes;
}

void ProxyControllerBackend::onHandlerUpdated(quint8 nodeId, quint8 endPointId, quint16 commandClassId)
{
    qCDebug(lcMeshlink) << "ProxyControllerBackend::onHandlerUpdated / handler updated " << nodeId
                        << endPointId << QString::number(commandClassId, 16);
    Meshlink::Controller* c = controller();
    const Meshlink::NodePtr node = c ? c->node(nodeId, endPointId) : Meshlink::NodePtr();
    if (!node) {
        qCDebug(lcMeshlink) << "ProxyControllerBackend::onHandlerUpdated / could not find node.";
        return;
    }
    const Meshlink::ICommandClassHandlerPtr handler = node->handler(commandClassId);
    if (!handler) {
        qCDebug(lcMeshlink) << "ProxyControllerBackend::onHandlerUpdated / could not find handler.";
        return;
    }
    emit outbound(
        m_componentId, HandlerRecord, handlerPayload(nodeId, endPointId, commandClassId, handler.data()));
}

void ProxyControllerBackend::updateHandler(const QByteArray& payload)
{
    qCDebug(lcMeshlink) << "ProxyControllerBackend::updateHandler / receveid ";
    QByteArray bytes = payload;
    auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
    qint8 nodeId = 0;
    qint8 endPointId = 0;
    qint16 commandClassId = 0;
    *stream >> nodeId >> endPointId >> commandClassId;
    Meshlink::Controller* c = controller();
    const Meshlink::NodePtr node = c ? c->node(quint8(nodeId), quint8(endPointId)) : Meshlink::NodePtr();
    if (!node)
        return;
    const Meshlink::ICommandClassHandlerPtr handler = node->handler(quint16(commandClassId));
    if (!handler)
        return;
    ProxyCommandClassHandler::applyToHandler(handler.data(), *stream);
    emit outbound(m_componentId, HandlerRecord,
        handlerPayload(quint8(nodeId), quint8(endPointId), quint16(commandClassId), handler.data()));
    qCDebug(lcMeshlink) << "ProxyControllerBackend::updateHandler / sent ";
}
