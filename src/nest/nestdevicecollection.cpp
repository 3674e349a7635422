#include "nestdevicecollection.h"

#include "nestcomponent.h"
#include "nestdevice.h"
#include "nestsmokecoalarmcontrol.h"
#include "neststructurecontrol.h"
#include "nestthermostatcontrol.h"

NestDeviceCollection::NestDeviceCollection(quint64 pluginId, QObject* parent)
    : Nortavex::DeviceCollection(pluginId, parent)
{
}

Nortavex::Component* NestDeviceCollection::createComponent(const Nortavex::Component& description)
{
    auto* component = new NestComponent(description, this);
    connect(component, &NestComponent::createDevices, this, &NestDeviceCollection::createDevices);
    connect(component, &NestComponent::deleteDevice, this, &NestDeviceCollection::deleteDevice);
    connect(component, &NestComponent::updateConfig, this, &NestDeviceCollection::updateConfig);
    postCreate(component);
    return component;
}

Nortavex::Device* NestDeviceCollection::createDevice(
    const Nortavex::Device& description, Nortavex::Component* component)
{
    auto* nest = qobject_cast<NestComponent*>(component);
    if (!nest) {
        qCDebug(nestLog) << "NestDeviceCollection::createDevice / failed to get NestComponent.";
        return Nortavex::DeviceCollection::createDevice(description, component);
    }
    QString nestId;
    Nortavex::NestObject::ObjectType type;
    if (!Nortavex::NestObject::internalIdToNestId(description.internalId(), nestId, type)) {
        qCDebug(nestLog).noquote() << "NestDeviceCollection::createDevice / failed to parse internalId: "
                + description.internalId();
        return Nortavex::DeviceCollection::createDevice(description, component);
    }
    auto* device = new NestDevice(nestId, nest->client(), description, component);
    connect(device, &Nortavex::DMObject::nameChanged, this, [this, device] {
        qCDebug(nestLog).noquote() << "NestDeviceCollection::nameChanged " + device->name();
        emit deviceChanged(Nortavex::DevicePtr(new Nortavex::Device(*device)), QStringLiteral("Nest"));
    });
    postCreate(device);
    return device;
}

Nortavex::Control* NestDeviceCollection::createControl(
    const Nortavex::Control& description, Nortavex::Device* device)
{
    auto* nest = device ? qobject_cast<NestComponent*>(device->parent()) : nullptr;
    if (!nest) {
        qCDebug(nestLog) << "NestDeviceCollection::createControl / failed to get NestComponent.";
        return Nortavex::DeviceCollection::createControl(description, device);
    }
    QString nestId;
    Nortavex::NestObject::ObjectType type;
    if (!Nortavex::NestObject::internalIdToNestId(device->internalId(), nestId, type)) {
        qCDebug(nestLog).noquote() << "NestDeviceCollection::createControl / failed to parse internalId: "
                + device->internalId();
        return Nortavex::DeviceCollection::createControl(description, device);
    }
    switch (type) {
    case Nortavex::NestObject::Structure: {
        auto* control = new Nortavex::NestStructureControl(nestId, nest->client(), description, device);
        postCreate(control);
        control->loadInitialValues();
        return control;
    }
    case Nortavex::NestObject::Thermostat: {
        auto* control = new NestThermostatControl(nestId, nest->client(), description, device);
        connect(control, &Nortavex::Control::dconfigChanged, this, [this, control] {
            qCDebug(nestLog).noquote() << "NestDeviceCollection::dconfig " + control->name();
            emit controlChanged(
                Nortavex::ControlPtr(new Nortavex::Control(*control)), QStringLiteral("Nest"));
        });
        postCreate(control);
        control->loadInitialValues();
        return control;
    }
    case Nortavex::NestObject::SmokeCoAlarm: {
        auto* control = new NestSmokeCoAlarmControl(nestId, nest->client(), description, device);
        postCreate(control);
        control->loadInitialValues();
        return control;
    }
    }
    qCDebug(nestLog) << "NestDeviceCollection::createControl / unknown Nest Object Type.";
    return Nortavex::DeviceCollection::createControl(description, device);
}
