#pragma once

#include "shared/devicecollection.h"

// A front end's Insteon share of the device manager: modem components with their proxies;
// devices and controls are plain objects.
class InsteonFrontendDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
public:
    InsteonFrontendDeviceCollection(quint64 pluginId, QObject* parent = nullptr);

    Nortavex::Component* createComponent(const Nortavex::Component& description) override;

signals:
    void transmitPlmMessage(quint64 id, QByteArray plmMessage);
};
