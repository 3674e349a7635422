#pragma once

#include <QList>
#include <QSharedPointer>

namespace Meshlink
{

// One multi-channel end point found by a node's interview. Immutable.
class EndPointInfo
{
public:
    EndPointInfo(quint8 nodeId, quint8 genericDeviceClass, quint8 specificDeviceClass, quint8 endPointId,
        QList<quint16> classes, bool dynamic)
        : m_nodeId(nodeId)
        , m_generic(genericDeviceClass)
        , m_specific(specificDeviceClass)
        , m_endPointId(endPointId)
        , m_classes(classes)
        , m_dynamic(dynamic)
    {
    }

    quint8 nodeId() const { return m_nodeId; }
    quint8 genericDeviceClass() const { return m_generic; }
    quint8 specificDeviceClass() const { return m_specific; }
    quint8 endPointId() const { return m_endPointId; }
    QList<quint16> classes() const { return m_classes; }
    bool isDynamic() const { return m_dynamic; }

private:
    quint8 m_nodeId;
    quint8 m_generic;
    quint8 m_specific;
    quint8 m_endPointId;
    QList<quint16> m_classes;
    bool m_dynamic;
};

typedef QSharedPointer<EndPointInfo> EndPointInfoPtr;

} // namespace Meshlink
