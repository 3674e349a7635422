#include "proxymessage.h"

#include "meshlink/controller.h"
#include "shared/streamhelpers.h"

QByteArray ProxyMessage::toByteArray()
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << qint32(typeId());
    write(*stream);
    return bytes;
}

NodeIdProxy::NodeIdProxy(Meshlink::Controller* controller, QObject* parent)
    : ProxyMessage(parent)
{
    if (controller) {
        m_homeId = controller->homeId();
        m_nodeId = controller->nodeId();
    }
}

void NodeIdProxy::write(QDataStream& stream)
{
    stream << qint32(m_homeId) << qint8(m_nodeId);
}

void NodeIdProxy::read(QDataStream& stream)
{
    qint32 homeId = 0;
    qint8 nodeId = 0;
    stream >> homeId >> nodeId;
    if (quint32(homeId) == m_homeId && quint8(nodeId) == m_nodeId)
        return;
    m_homeId = quint32(homeId);
    m_nodeId = quint8(nodeId);
    emit homeIdChanged();
    emit nodeIdChanged();
}

ConnectedProxy::ConnectedProxy(Meshlink::Controller* controller, QObject* parent)
    : ProxyMessage(parent)
    , m_connected(controller && controller->isConnected())
{
}

void ConnectedProxy::write(QDataStream& stream)
{
    stream << m_connected;
}

void ConnectedProxy::read(QDataStream& stream)
{
    bool connected = false;
    stream >> connected;
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

AllNodesProxy::AllNodesProxy(Meshlink::Controller* controller, QObject* parent)
    : ProxyMessage(parent)
    , m_controller(controller)
{
}

void AllNodesProxy::write(QDataStream& stream)
{
    if (!m_controller) {
        stream << qint16(0);
        return;
    }
    const auto nodes = m_controller->nodes();
    stream << qint16(nodes.size());
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it)
        ProxyNode::serialize(it.value().data(), stream);
}

void AllNodesProxy::read(QDataStream& stream)
{
    m_nodes.clear();
    qint16 count = 0;
    stream >> count;
    for (int i = 0; i < quint16(count) && stream.status() == QDataStream::Ok; ++i) {
        ProxyNodePtr node = ProxyNode::deserialize(stream);
        connect(node.data(), &ProxyNode::updateHandler, this, &AllNodesProxy::updateHandler);
        m_nodes.append(node);
    }
    emit nodesChanged();
}

ProxyNodePtr AllNodesProxy::node(quint8 nodeId, quint8 endPointId) const
{
    for (const ProxyNodePtr& node : m_nodes) {
        if (node->nodeId() == nodeId && node->endPointId() == endPointId)
            return node;
    }
    return {};
}

ControllerModeProxy::ControllerModeProxy(Meshlink::Controller* controller, QObject* parent)
    : ProxyMessage(parent)
{
    if (controller)
        m_mode = int(controller->mode());
}

void ControllerModeProxy::write(QDataStream& stream)
{
    stream << qint32(m_mode);
}

void ControllerModeProxy::read(QDataStream& stream)
{
    qint32 mode = 0;
    stream >> mode;
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

ControllerCapabilitiesProxy::ControllerCapabilitiesProxy(Meshlink::Controller* controller, QObject* parent)
    : ProxyMessage(parent)
{
    if (controller)
        m_flags[0] = !controller->isRealPrimary();
}

void ControllerCapabilitiesProxy::write(QDataStream& stream)
{
    for (bool flag : m_flags)
        stream << flag;
}

void ControllerCapabilitiesProxy::read(QDataStream& stream)
{
    bool changed = false;
    for (bool& flag : m_flags) {
        bool value = false;
        stream >> value;
        changed = changed || value != flag;
        flag = value;
    }
    if (changed)
        emit capabilitiesChanged();
}

void ControllerReachProxy::write(QDataStream& stream)
{
    // Empty and null travel alike.
    stream << qint32(m_state) << (m_reason.isNull() ? QStringLiteral("") : m_reason);
}

void ControllerStepProxy::write(QDataStream& stream)
{
    stream << m_add << qint32(m_step) << qint32(m_nodeId);
}

void ControllerStepProxy::read(QDataStream& stream)
{
    bool add = true;
    qint32 step = -1;
    qint32 nodeId = 0;
    stream >> add >> step >> nodeId;
    if (stream.status() != QDataStream::Ok || step < 0 || step > 7 || nodeId < 0 || nodeId > 255)
        return;
    m_add = add;
    m_step = step;
    m_nodeId = nodeId;
    // Every step is news, also the same one again (a second inclusion that fails as well).
    emit stepChanged();
}

void ControllerReachProxy::read(QDataStream& stream)
{
    qint32 state = 0;
    QString reason;
    stream >> state >> reason;
    if (stream.status() != QDataStream::Ok || (state == m_state && reason == m_reason))
        return;
    m_state = state;
    m_reason = reason;
    emit reachChanged();
}
