#pragma once

#include "proxymessage.h"

#include <QObject>
#include <QSharedPointer>

namespace Meshlink
{
class Manufacturers;
}

// The front end's mirror of one controller component: the state messages, the requests
// the forms send and the node and handler updates from the back end.
class ProxyController : public QObject
{
    Q_OBJECT
public:
    ProxyController(Meshlink::Manufacturers* manufacturers, quint64 componentId, QObject* parent = nullptr);

    quint64 componentId() const { return m_componentId; }
    Meshlink::Manufacturers* manufacturers() const { return m_manufacturers; }
    ConnectedProxy* connectedProxy() { return &m_connected; }
    NodeIdProxy* nodeIdProxy() { return &m_nodeId; }
    AllNodesProxy* allNodesProxy() { return &m_allNodes; }
    ControllerModeProxy* modeProxy() { return &m_mode; }
    ControllerCapabilitiesProxy* capabilitiesProxy() { return &m_capabilities; }
    ControllerReachProxy* reachProxy() { return &m_reach; }
    ControllerStepProxy* stepProxy() { return &m_step; }

    void requestState();
    void reset();
    void softReset();
    void addNode(bool networkWide, bool highPower);
    void stopAddNode();
    void removeNode(bool networkWide, bool highPower);
    void stopRemoveNode();
    void startLearnMode();
    void stopLearnMode();
    void switchAllOn();
    void switchAllOff();

    void updateHandler(const QByteArray& payload);
    void updateNode(const QByteArray& payload);

signals:
    void outbound(quint64 componentId, quint64 msgId, QByteArray message);

public slots:
    void inbound(quint64 componentId, quint64 msgId, QByteArray message);
    void onUpdateHandler(quint8 nodeId, quint8 endPointId, quint16 handlerId);

private:
    void send(quint64 msgId, const QByteArray& payload = QByteArray());
    void sendFlags(quint64 msgId, bool networkWide, bool highPower);
    void readFullState(QByteArray& payload);
    ProxyMessage* member(int typeId);

    Meshlink::Manufacturers* m_manufacturers;
    quint64 m_componentId;
    ConnectedProxy m_connected { nullptr };
    NodeIdProxy m_nodeId { nullptr };
    AllNodesProxy m_allNodes { nullptr };
    ControllerModeProxy m_mode { nullptr };
    ControllerCapabilitiesProxy m_capabilities { nullptr };
    ControllerReachProxy m_reach;
    ControllerStepProxy m_step;
};
typedef QSharedPointer<ProxyController> ProxyControllerPtr;
