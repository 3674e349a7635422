#pragma once

#include "proxycontrollerbackend.h"

#include <QMap>
#include <QObject>

class ControllerNotAvailable;
class MeshlinkComponent;

// The back end's end of the plug-in channel: routes controller traffic to one publisher per
// controller component and answers the front ends' port-list requests.
class ControllerFactoryBackend : public QObject
{
    Q_OBJECT
public:
    ControllerFactoryBackend(quint64 deviceId, QObject* parent = nullptr);
    ~ControllerFactoryBackend() override;

    void addComponent(MeshlinkComponent* component);
    void sendAvailablePorts();
    void controllerMessage(const QByteArray& data);
    ProxyControllerBackendPtr publisher(quint64 componentId) const { return m_publishers.value(componentId); }

signals:
    void outbound(quint64 id, quint64 msgId, QByteArray message);

public slots:
    void inbound(quint64 msgId, QByteArray data);
    void outboundControllerMessage(quint64 componentId, quint64 msgId, QByteArray data);

private:
    void removeComponent(quint64 componentId, QObject* component);

    quint64 m_deviceId;
    QMap<quint64, ProxyControllerBackendPtr> m_publishers;
    ControllerNotAvailable* m_notAvailable;
};
