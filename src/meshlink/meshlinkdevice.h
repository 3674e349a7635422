#pragma once

#include "meshlink/node.h"
#include "shared/device.h"

// A Z-Wave node or end point in the device manager (back end), internal id "<node>-<end point>".
class MeshlinkDevice : public Nortavex::Device
{
    Q_OBJECT
public:
    explicit MeshlinkDevice(const Nortavex::Device& description, QObject* parent = nullptr);

    int nodeId() const { return m_nodeId; }
    int endPointId() const { return m_endPointId; }
    // Binds the device and its controls to the node object, again when the controller has made a
    // new one for the same node.
    void setNodeProperties(Meshlink::NodePtr node);
    static Nortavex::Device::Status deviceStatus(int nodeStatus);
    // The node object whose status the device shows; null when unbound or gone.
    Meshlink::NodePtr boundNode() const { return m_node.toStrongRef(); }

public slots:
    void statusChanged(Meshlink::Node::Status status);

private:
    int m_nodeId = 0;
    int m_endPointId = 0;
    QWeakPointer<Meshlink::Node> m_node;
    QMetaObject::Connection m_statusConnection;
};
