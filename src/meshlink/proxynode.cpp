#include "proxynode.h"

#include "meshlink/handler/icommandclasshandler.h"
#include "meshlink/node.h"

#include "meshlink/logging.h"
#include <QDebug>

namespace
{
quint8 readByte(QDataStream& stream)
{
    qint8 value = 0;
    stream >> value;
    return quint8(value);
}

quint16 readWord(QDataStream& stream)
{
    qint16 value = 0;
    stream >> value;
    return quint16(value);
}
} // namespace

ProxyNode::ProxyNode(quint8 nodeId, quint8 endPointId, QObject* parent)
    : QObject(parent)
    , m_nodeId(nodeId)
    , m_endPointId(endPointId)
{
}

void ProxyNode::serialize(const Meshlink::Node* node, QDataStream& stream)
{
    stream << qint8(node->nodeId()) << qint8(node->endPointId()) << qint8(node->basic())
           << qint8(node->generic()) << qint8(node->specific()) << qint8(node->security())
           << qint8(node->reserved()) << qint8(node->capability()) << qint16(node->manufacturerId())
           << qint16(node->productType()) << qint16(node->productId()) << qint8(node->libraryType())
           << qint8(node->protocolVersion()) << qint8(node->protocolSubVersion())
           << qint8(node->applicationVersion()) << qint8(node->applicationSubVersion());
    QList<Meshlink::ICommandClassHandlerPtr> handlers;
    for (quint16 id : node->commandClasses()) {
        if (auto handler = node->handler(id))
            handlers << handler;
    }
    stream << qint8(handlers.size());
    for (const auto& handler : handlers)
        ProxyCommandClassHandler::serializeHandler(handler.data(), stream);
}

ProxyNodePtr ProxyNode::deserialize(QDataStream& stream)
{
    const quint8 nodeId = readByte(stream);
    const quint8 endPointId = readByte(stream);
    qCDebug(lcMeshlink) << "ProxyNode::deserialize / " << nodeId << endPointId;
    ProxyNodePtr node(new ProxyNode(nodeId, endPointId));
    node->deserializeMe(stream);
    return node;
}

void ProxyNode::deserializeMe(QDataStream& stream)
{
    m_basic = readByte(stream);
    m_generic = readByte(stream);
    m_specific = readByte(stream);
    m_security = readByte(stream);
    m_reserved = readByte(stream);
    m_capability = readByte(stream);
    m_manufacturerId = readWord(stream);
    m_productType = readWord(stream);
    m_productId = readWord(stream);
    m_libraryType = readByte(stream);
    m_protocolVersion = readByte(stream);
    m_protocolSubVersion = readByte(stream);
    m_applicationVersion = readByte(stream);
    m_applicationSubVersion = readByte(stream);
    const int count = readByte(stream);
    for (int i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        const quint16 id = readWord(stream);
        qCDebug(lcMeshlink) << "ProxyNode::deserializeMe / "
                            << QStringLiteral("Node %1 Command Class %2").arg(m_nodeId).arg(id, 0, 16);
        if (ProxyCommandClassHandlerPtr existing = m_handlers.value(id)) {
            qCDebug(lcMeshlink) << "ProxyNode::deserializeMe / handler existed - updating.";
            existing->deserialize(stream, true);
            continue;
        }
        qCDebug(lcMeshlink) << "ProxyNode::deserializeMe / creating new handler";
        ProxyCommandClassHandlerPtr mirror
            = ProxyCommandClassHandler::create(m_nodeId, m_endPointId, id, stream);
        connect(mirror.data(), &ProxyCommandClassHandler::updateHandler, this, &ProxyNode::updateHandler);
        m_handlers.insert(id, mirror);
    }
    emit changed(m_nodeId, m_endPointId);
}
