#pragma once

#include "availableport.h"
#include "proxycontroller.h"

#include <QList>
#include <QMap>
#include <QObject>

class ControllerNotAvailable;

namespace Meshlink
{
class Manufacturers;
}

// The front end's end of the plug-in channel: one mirror per controller component, made when a
// form first asks for it, and the back end's serial-port list.
class ControllerFactory : public QObject
{
    Q_OBJECT
public:
    ControllerFactory(quint64 deviceId, QObject* parent = nullptr);
    ~ControllerFactory() override;

    ProxyControllerPtr controller(quint64 componentId);
    QList<AvailablePort> availablePorts() const { return m_ports; }
    void requestAvailablePorts();
    void parseControllerMessage(const QByteArray& data);

signals:
    void outbound(quint64 id, quint64 msgId, QByteArray message);
    void availablePortsChanged();

public slots:
    void inbound(quint64 msgId, QByteArray data);
    void outboundControllerMessage(quint64 componentId, quint64 msgId, QByteArray data);

private:
    quint64 m_deviceId;
    QMap<quint64, ProxyControllerPtr> m_controllers;
    ControllerNotAvailable* m_notAvailable;
    Meshlink::Manufacturers* m_manufacturers;
    QList<AvailablePort> m_ports;
};
