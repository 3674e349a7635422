#include "meshlinkdevice.h"

#include "meshlinkcontrol.h"

#include "meshlink/logging.h"
#include <QDebug>

MeshlinkDevice::MeshlinkDevice(const Nortavex::Device& description, QObject* parent)
    : Nortavex::Device(description, parent)
{
}

Nortavex::Device::Status MeshlinkDevice::deviceStatus(int nodeStatus)
{
    if (nodeStatus < 0)
        return ERROR;
    if (nodeStatus == 0 || nodeStatus == 1)
        return OK;
    if (nodeStatus == 3)
        return UNKNOWN;
    return ERROR;
}

void MeshlinkDevice::setNodeProperties(Meshlink::NodePtr node)
{
    // The controller's own device stays "0-0" and is never bound to a node object.
    if (!node || m_node.toStrongRef() == node)
        return;
    disconnect(m_statusConnection);
    m_node = node;
    m_nodeId = node->nodeId();
    m_endPointId = node->endPointId();
    m_statusConnection
        = connect(node.data(), &Meshlink::Node::statusChanged, this, &MeshlinkDevice::statusChanged);
    statusChanged(node->status());
    for (MeshlinkControl* control : findChildren<MeshlinkControl*>()) {
        control->setNodeProperties(node);
        qCDebug(lcMeshlink) << "MeshlinkDevice::setNodeProperties / " << control->id() << control->value();
    }
}

void MeshlinkDevice::statusChanged(Meshlink::Node::Status status)
{
    qCDebug(lcMeshlink) << "MeshlinkDevice::statusChanged: " << int(status);
    setHardwareStatus(deviceStatus(int(status)));
}
