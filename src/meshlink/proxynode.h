#pragma once

#include "proxycommandclasshandler.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>

namespace Meshlink
{
class Node;
}

// The front end's picture of one node end point: identity, device classes, maker and version
// data, and one mirror per command-class handler. serialize() is the back end's writer.
class ProxyNode : public QObject
{
    Q_OBJECT
public:
    ProxyNode(quint8 nodeId, quint8 endPointId, QObject* parent = nullptr);

    static void serialize(const Meshlink::Node* node, QDataStream& stream);
    static QSharedPointer<ProxyNode> deserialize(QDataStream& stream);
    void deserializeMe(QDataStream& stream);

    quint8 nodeId() const { return m_nodeId; }
    quint8 endPointId() const { return m_endPointId; }
    quint8 basic() const { return m_basic; }
    quint8 genericDeviceClass() const { return m_generic; }
    quint8 specific() const { return m_specific; }
    quint8 security() const { return m_security; }
    quint8 reserved() const { return m_reserved; }
    quint8 capability() const { return m_capability; }
    quint16 manufacturerId() const { return m_manufacturerId; }
    quint16 productType() const { return m_productType; }
    quint16 productId() const { return m_productId; }
    quint8 libraryType() const { return m_libraryType; }
    quint8 protocolVersion() const { return m_protocolVersion; }
    quint8 protocolSubVersion() const { return m_protocolSubVersion; }
    quint8 applicationVersion() const { return m_applicationVersion; }
    quint8 applicationSubVersion() const { return m_applicationSubVersion; }
    QMap<quint16, ProxyCommandClassHandlerPtr> handlers() const { return m_handlers; }
    ProxyCommandClassHandlerPtr handler(quint16 commandClassId) const
    {
        return m_handlers.value(commandClassId);
    }
    bool isFlirs() const { return (m_security & 0x60) != 0; }
    bool isListening() const { return (m_capability & 0x80) != 0 || isFlirs(); }

signals:
    void updateHandler(quint8 nodeId, quint8 endPointId, quint16 handlerId);
    void changed(quint8 nodeId, quint8 endPointId);

private:
    quint8 m_nodeId;
    quint8 m_endPointId;
    quint8 m_basic = 0;
    quint8 m_generic = 0;
    quint8 m_specific = 0;
    quint8 m_security = 0;
    quint8 m_reserved = 0;
    quint8 m_capability = 0;
    quint16 m_manufacturerId = 0;
    quint16 m_productType = 0;
    quint16 m_productId = 0;
    quint8 m_libraryType = 0;
    quint8 m_protocolVersion = 0;
    quint8 m_protocolSubVersion = 0;
    quint8 m_applicationVersion = 0;
    quint8 m_applicationSubVersion = 0;
    QMap<quint16, ProxyCommandClassHandlerPtr> m_handlers;
};
typedef QSharedPointer<ProxyNode> ProxyNodePtr;

Q_DECLARE_METATYPE(ProxyNodePtr)
