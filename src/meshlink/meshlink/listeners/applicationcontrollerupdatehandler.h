#pragma once

#include "meshlink/serialapi/ilistener.h"
#include "meshlink/serialapi/nodeinfo.h"

namespace Meshlink
{

// ApplicationControllerUpdate (0x49): node information, new and deleted nodes.
class ApplicationControllerUpdateHandler : public IListener
{
    Q_OBJECT
public:
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;

signals:
    void nodeInfo(Meshlink::NodeInfoPtr nodeInfo);
    void nodeArrived(Meshlink::NodeInfoPtr nodeInfo);
    void nodeDeleted(quint8 nodeId);
};

} // namespace Meshlink
