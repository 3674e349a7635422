#include "shared/component.h"

#include "shared/device.h"

namespace Nortavex
{

Component::Component(QObject* parent)
    : DMObject(parent)
{
}

Component::Component(const Component& description, QObject* parent)
    : DMObject(parent)
{
    setId(description.id());
    setName(description.name());
    setInternalId(description.internalId());
    setConfig(description.config());
    m_pluginId = description.m_pluginId;
    m_enabled = description.m_enabled;
}

Component::~Component() = default;

void Component::assign(const DMObject& other)
{
    DMObject::assign(other);
    if (auto component = qobject_cast<const Component*>(&other)) {
        setPluginId(component->pluginId());
        setEnabled(component->enabled());
    }
}

void Component::setPluginId(quint64 pluginId)
{
    m_pluginId = pluginId;
}

void Component::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(id(), type());
}

Device* Component::findDevice(quint64 id) const
{
    const auto devices = findChildren<Device*>(QString(), Qt::FindDirectChildrenOnly);
    for (Device* device : devices) {
        if (device->id() == id)
            return device;
    }
    return nullptr;
}

QList<Device*> Component::findDevices(const QString& internalId) const
{
    QList<Device*> result;
    const auto devices = findChildren<Device*>(QString(), Qt::FindDirectChildrenOnly);
    for (Device* device : devices) {
        if (internalId.isEmpty() || device->internalId() == internalId)
            result.append(device);
    }
    return result;
}

Device* Component::findDeviceByInternalId(const QString& internalId) const
{
    const auto devices = findChildren<Device*>(QString(), Qt::FindDirectChildrenOnly);
    for (Device* device : devices) {
        if (device->internalId() == internalId)
            return device;
    }
    return nullptr;
}

void Component::start()
{
    m_running = true;
}

void Component::stop()
{
    m_running = false;
}

} // namespace Nortavex
