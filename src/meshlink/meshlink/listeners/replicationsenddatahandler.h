#pragma once

#include "meshlink/serialapi/ilistener.h"

namespace Meshlink
{

// ReplicationSendData (0x45): controller-replication data from another controller.
class ReplicationSendDataHandler : public IListener
{
    Q_OBJECT
public:
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;
    bool handleReplicationData(const QByteArray& command);

signals:
    void replicationDataReceived();
    void transferGroup(quint8 groupId, quint8 nodeId);
    void transferGroupName(quint8 groupId, QString name);
    void transferScene(quint8 sceneId, quint8 nodeId, quint8 level);
    void transferSceneName(quint8 sceneId, QString name);
};

} // namespace Meshlink
