#pragma once

#include "shared/devicecollection.h"
#include "zandor/izandorcomponentmanager.h"

class IZandor6;

// The back end's collection: builds the Z-Wave components, devices and controls and turns
// requested control values into Z-Wave commands.
class MeshlinkDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
public:
    MeshlinkDeviceCollection(IZandor6* host, quint64 pluginId, QObject* parent = nullptr);

    Nortavex::Component* createComponent(const Nortavex::Component& description) override;
    Nortavex::Device* createDevice(const Nortavex::Device& description, Nortavex::Component* parent) override;
    Nortavex::Control* createControl(const Nortavex::Control& description, Nortavex::Device* parent) override;

public slots:
    void onChangeControlValueRequest(quint64 controlId, QString value, QString sender) override;

private:
    IZandor6* m_host;
};

// The plug-in's bridge to the device manager on both sides.
class MeshlinkComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    MeshlinkComponentManager(IZandor6* host, quint64 deviceId, QObject* parent = nullptr);
    ~MeshlinkComponentManager() override;

    Flags flags(Nortavex::DMObject* object) override;
    Nortavex::DeviceCollection* deviceCollection() override { return m_collection; }

private:
    quint64 m_deviceId;
    IZandor6* m_host;
    Nortavex::DeviceCollection* m_collection;
};
