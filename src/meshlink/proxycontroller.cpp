#include "proxycontroller.h"

#include "channelids.h"
#include "shared/streamhelpers.h"

#include "meshlink/logging.h"
#include <QDebug>

using namespace MeshlinkChannel;

ProxyController::ProxyController(Meshlink::Manufacturers* manufacturers, quint64 componentId, QObject* parent)
    : QObject(parent)
    , m_manufacturers(manufacturers)
    , m_componentId(componentId)
{
    connect(&m_allNodes, &AllNodesProxy::updateHandler, this, &ProxyController::onUpdateHandler);
}

void ProxyController::send(quint64 msgId, const QByteArray& payload)
{
    emit outbound(m_componentId, msgId, payload);
}

void ProxyController::sendFlags(quint64 msgId, bool networkWide, bool highPower)
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << networkWide << highPower;
    send(msgId, bytes);
}

void ProxyController::requestState()
{
    send(StateRequest);
}

void ProxyController::reset()
{
    send(Reset);
}

void ProxyController::softReset()
{
    send(SoftReset);
}

void ProxyController::addNode(bool networkWide, bool highPower)
{
    sendFlags(AddNode, networkWide, highPower);
}

void ProxyController::stopAddNode()
{
    send(StopAddNode);
}

void ProxyController::removeNode(bool networkWide, bool highPower)
{
    sendFlags(RemoveNode, networkWide, highPower);
}

void ProxyController::stopRemoveNode()
{
    send(StopRemoveNode);
}

void ProxyController::startLearnMode()
{
    send(StartLearnMode);
}

void ProxyController::stopLearnMode()
{
    send(StopLearnMode);
}

void ProxyController::switchAllOn()
{
    send(SwitchAllOn);
}

void ProxyController::switchAllOff()
{
    send(SwitchAllOff);
}

ProxyMessage* ProxyController::member(int typeId)
{
    switch (typeId) {
    case NodeIdProxy::TypeId:
        return &m_nodeId;
    case ConnectedProxy::TypeId:
        return &m_connected;
    case AllNodesProxy::TypeId:
        return &m_allNodes;
    case ControllerModeProxy::TypeId:
        return &m_mode;
    case ControllerCapabilitiesProxy::TypeId:
        return &m_capabilities;
    case ControllerReachProxy::TypeId:
        return &m_reach;
    case ControllerStepProxy::TypeId:
        return &m_step;
    default:
        return nullptr;
    }
}

void ProxyController::readFullState(QByteArray& payload)
{
    auto stream = Nortavex::makeStream(payload, QIODevice::ReadOnly);
    // No body length travels, so an unknown type id only skips its own four bytes.
    while (!stream->atEnd() && stream->status() == QDataStream::Ok) {
        qint32 typeId = 0;
        *stream >> typeId;
        if (ProxyMessage* message = member(typeId))
            message->read(*stream);
    }
}

void ProxyController::inbound(quint64 componentId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(componentId)
    switch (msgId) {
    case StateRequest:
        readFullState(message);
        break;
    case StateMessage: {
        auto stream = Nortavex::makeStream(message, QIODevice::ReadOnly);
        qint32 typeId = 0;
        *stream >> typeId;
        if (ProxyMessage* member = this->member(typeId))
            member->read(*stream);
        break;
    }
    case HandlerRecord:
        updateHandler(message);
        break;
    case NodeUpdated:
        updateNode(message);
        break;
    default:
        qCDebug(lcMeshlink) << "ProxyController::inbound / unknown messageId " << msgId;
        break;
    }
}

void ProxyController::updateHandler(const QByteArray& payload)
{
    QByteArray bytes = payload;
    auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
    qint8 nodeId = 0;
    qint8 endPointId = 0;
    qint16 handlerId = 0;
    *stream >> nodeId >> endPointId >> handlerId;
    qCDebug(lcMeshlink) << "ProxyController::updateHandler / " << quint8(nodeId) << quint8(endPointId)
                        << quint16(handlerId);
    const ProxyNodePtr node = m_allNodes.node(quint8(nodeId), quint8(endPointId));
    if (!node) {
        qCDebug(lcMeshlink) << "ProxyController::updateHandler / Node not found." << quint8(nodeId)
                            << quint8(endPointId);
        return;
    }
    const ProxyCommandClassHandlerPtr handler = node->handler(quint16(handlerId));
    if (!handler) {
        qCDebug(lcMeshlink) << "ProxyController::updateHandler / Handler not found." << quint16(handlerId);
        return;
    }
    handler->deserialize(*stream, false);
}

void ProxyController::updateNode(const QByteArray& payload)
{
    qCDebug(lcMeshlink) << "ProxyController::updateNode / Updating Node...";
    QByteArray bytes = payload;
    auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
    qint8 nodeId = 0;
    qint8 endPointId = 0;
    *stream >> nodeId >> endPointId;
    const ProxyNodePtr node = m_allNodes.node(quint8(nodeId), quint8(endPointId));
    if (!node) {
        qCDebug(lcMeshlink) << "ProxyController::updateNode / could not find node.";
        return;
    }
    qint8 recordNodeId = 0;
    qint8 recordEndPointId = 0;
    *stream >> recordNodeId >> recordEndPointId;
    node->deserializeMe(*stream);
}

void ProxyController::onUpdateHandler(quint8 nodeId, quint8 endPointId, quint16 handlerId)
{
    const ProxyNodePtr node = m_allNodes.node(nodeId, endPointId);
    const ProxyCommandClassHandlerPtr handler
        = node ? node->handler(handlerId) : ProxyCommandClassHandlerPtr();
    if (!handler)
        return;
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << qint8(nodeId) << qint8(endPointId) << qint16(handlerId);
    handler->serialize(*stream);
    send(HandlerRecord, bytes);
}
