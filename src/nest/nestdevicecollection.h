#pragma once

#include "shared/devicecollection.h"

// The back end's Nest components with their devices and controls, built from the descriptions
// the components publish.
class NestDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
public:
    explicit NestDeviceCollection(quint64 pluginId, QObject* parent = nullptr);

    Nortavex::Component* createComponent(const Nortavex::Component& description) override;
    Nortavex::Device* createDevice(
        const Nortavex::Device& description, Nortavex::Component* component) override;
    Nortavex::Control* createControl(const Nortavex::Control& description, Nortavex::Device* device) override;

signals:
    void createDevices(Nortavex::ComponentPtr component);
    void deleteDevice(qulonglong id);
    void updateConfig(Nortavex::DMObject::Type type, qulonglong id, QString config, QString sender);
    void deviceChanged(Nortavex::DevicePtr device, QString sender);
    void controlChanged(Nortavex::ControlPtr control, QString sender);
};
