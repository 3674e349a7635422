#pragma once

#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/idevicecollection.h"

#include <QHash>
#include <QPointer>

namespace Nortavex
{

// A plug-in's share of the device manager: the live components, devices and controls that the
// host builds through the factories, and the relay of their hardware reports.
class DeviceCollection : public IDeviceCollection
{
    Q_OBJECT
public:
    explicit DeviceCollection(quint64 pluginId, QObject* parent = nullptr);
    ~DeviceCollection() override;

    quint64 pluginId() const override { return m_pluginId; }

    // Factories: the base builds plain objects; plug-ins build their own kinds and call postCreate.
    virtual Component* createComponent(const Component& description);
    virtual Device* createDevice(const Device& description, Component* parent);
    virtual Control* createControl(const Control& description, Device* parent);
    // Registers the object, lets a device report its status here, and relays a control's
    // hardware values (once, however often it is called).
    void postCreate(DMObject* object);

    bool isRunning() const { return m_running; }

    QList<Component*> components() const override;
    Component* findComponent(quint64 id) const override;
    Device* findDevice(quint64 id) const override;
    Control* findControl(quint64 id) const override;
    // All devices for an empty internal id.
    QList<Device*> findDevices(const QString& internalId) const;

    virtual void onComponentUpdated(Nortavex::ComponentPtr component, const QString& sender);
    virtual void onDeviceUpdated(Nortavex::DevicePtr device, const QString& sender);

    // Called by Device::setHardwareStatus.
    void reportHardwareStatus(quint64 deviceId, Nortavex::Device::Status status);

public slots:
    virtual void loadComponents(const Nortavex::ComponentList& components);
    virtual void onComponentAdded(Nortavex::ComponentPtr component);
    virtual void onChangeControlValueRequest(quint64 controlId, QString value, QString sender);
    virtual void start();
    virtual void stop();

signals:
    void hardwareValueChanged(quint64 controlId, QString value, QString sender);
    void hardwareStatusChanged(quint64 deviceId, Nortavex::Device::Status status);

private:
    Component* buildTree(const Component& description);
    void startComponent(Component* component);

    quint64 m_pluginId;
    bool m_running = false;
    QList<QPointer<Component>> m_components;
    QHash<quint64, QPointer<Component>> m_componentsById;
    QHash<quint64, QPointer<Device>> m_devicesById;
    QHash<quint64, QPointer<Control>> m_controlsById;
};

} // namespace Nortavex
