#pragma once

#include "shared/devicecollection.h"
#include "zandor/izandorcomponentmanager.h"

class IZandor6;
class ControllerFactory;
class ControllerFactoryBackend;

// The back end's collection: builds the Z-Wave components, devices and controls and turns
// requested control values into Z-Wave commands.
class MeshlinkDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
public:
    MeshlinkDeviceCollection(
        IZandor6* host, ControllerFactoryBackend* publisher, quint64 pluginId, QObject* parent = nullptr);

    Nortavex::Component* createComponent(const Nortavex::Component& description) override;
    Nortavex::Device* createDevice(const Nortavex::Device& description, Nortavex::Component* parent) override;
    Nortavex::Control* createControl(const Nortavex::Control& description, Nortavex::Device* parent) override;

public slots:
    void onChangeControlValueRequest(quint64 controlId, QString value, QString sender) override;

private:
    IZandor6* m_host;
    ControllerFactoryBackend* m_publisher;
};

// The plug-in's bridge to the device manager on both sides.
class MeshlinkComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    MeshlinkComponentManager(IZandor6* host, ControllerFactory* factory, ControllerFactoryBackend* publisher,
        quint64 deviceId, QObject* parent = nullptr);
    ~MeshlinkComponentManager() override;

    Flags flags(Nortavex::DMObject* object) override;
    QWidget* editComponent(Nortavex::Component* component, QWidget* parent) override;
    QWidget* newComponent(QWidget* parent) override;
    QWidget* newDevice(Nortavex::Component* component, QWidget* parent) override;
    Nortavex::DeviceCollection* deviceCollection() override { return m_collection; }

private:
    quint64 m_deviceId;
    IZandor6* m_host;
    ControllerFactory* m_factory;
    ControllerFactoryBackend* m_publisher;
    Nortavex::DeviceCollection* m_collection;
};
