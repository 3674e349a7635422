#include "insteonfrontenddevicecollection.h"

#include "insteonfrontendcomponent.h"

InsteonFrontendDeviceCollection::InsteonFrontendDeviceCollection(quint64 pluginId, QObject* parent)
    : Nortavex::DeviceCollection(pluginId, parent)
{
}

Nortavex::Component* InsteonFrontendDeviceCollection::createComponent(const Nortavex::Component& description)
{
    auto* component = new InsteonFrontendComponent(description, this);
    connect(component, &InsteonFrontendComponent::transmitPlmMessage, this,
        &InsteonFrontendDeviceCollection::transmitPlmMessage);
    postCreate(component);
    return component;
}
