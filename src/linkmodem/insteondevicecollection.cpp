#include "insteondevicecollection.h"

#include "insteoncomponent.h"
#include "insteoncontrol.h"
#include "insteondmdevice.h"
#include "insteonintelligence.h"
#include "linkmodemlogging.h"

InsteonDeviceCollection::InsteonDeviceCollection(quint64 pluginId, QObject* parent)
    : Nortavex::DeviceCollection(pluginId, parent)
{
}

void InsteonDeviceCollection::setHost(IZandor6* host)
{
    m_host = host;
    // The host may be gone before a deferred deletion reaches the bridge: let go of it now.
    if (!host && m_intelligence)
        m_intelligence->releaseHost();
    if (!m_intelligence && host)
        m_intelligence = new InsteonIntelligence(host, this);
}

Nortavex::Component* InsteonDeviceCollection::createComponent(const Nortavex::Component& description)
{
    if (!m_intelligence) {
        qCDebug(lcLinkmodem) << "InsteonDeviceCollection::createComponent / no intelligence yet.";
        return Nortavex::DeviceCollection::createComponent(description);
    }
    auto* component = new InsteonComponent(m_host, m_intelligence, description, this);
    connect(
        component, &InsteonComponent::transmitPlmMessage, this, &InsteonDeviceCollection::transmitPlmMessage);
    connect(component, &InsteonComponent::createDevices, this, &InsteonDeviceCollection::createDevices);
    connect(component, &InsteonComponent::deleteDevice, this, &InsteonDeviceCollection::deleteDevice);
    connect(component, &InsteonComponent::updateConfig, this, &InsteonDeviceCollection::updateConfig);
    postCreate(component);
    return component;
}

Nortavex::Device* InsteonDeviceCollection::createDevice(
    const Nortavex::Device& description, Nortavex::Component* parent)
{
    Nortavex::Device* device = nullptr;
    if (auto* component = qobject_cast<InsteonComponent*>(parent)) {
        device = new InsteonDMDevice(component->plm(), description, component);
    } else {
        qCDebug(lcLinkmodem)
            << "InsteonDeviceCollection::createDevice / could not get parent InsteonComponent.";
        device = new Nortavex::Device(description, parent);
    }
    postCreate(device);
    return device;
}

Nortavex::Control* InsteonDeviceCollection::createControl(
    const Nortavex::Control& description, Nortavex::Device* parent)
{
    Nortavex::Control* control = nullptr;
    if (auto* component = qobject_cast<InsteonComponent*>(parent ? parent->parent() : nullptr)) {
        control = new InsteonControl(component->plm(), description, parent);
    } else {
        qCDebug(lcLinkmodem)
            << "InsteonDeviceCollection::createControl / could not get parent InsteonComponent.";
        control = new Nortavex::Control(description, parent);
    }
    postCreate(control);
    return control;
}

void InsteonDeviceCollection::onChangeControlValueRequest(quint64 controlId, QString value, QString sender)
{
    qCDebug(lcLinkmodem) << "InsteonDeviceCollection::onChangeControlValueRequest" << controlId << value;
    Nortavex::DeviceCollection::onChangeControlValueRequest(controlId, value, sender);
}
