#include "shared/device.h"

#include "shared/component.h"
#include "shared/control.h"
#include "shared/devicecollection.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

Device::Device(QObject* parent)
    : DMObject(parent)
{
}

Device::Device(const Device& description, QObject* parent)
    : DMObject(parent)
{
    setId(description.id());
    setName(description.name());
    setInternalId(description.internalId());
    setConfig(description.config());
    m_componentId = description.m_componentId;
    m_enabled = description.m_enabled;
    m_sortOrder = description.m_sortOrder;
    m_devTemplate = description.m_devTemplate;
    m_locationId = description.m_locationId;
    m_status = description.m_status;
}

Device::~Device() = default;

void Device::assign(const DMObject& other)
{
    DMObject::assign(other);
    if (auto device = qobject_cast<const Device*>(&other)) {
        setComponentId(device->componentId());
        setEnabled(device->enabled());
        setSortOrder(device->sortOrder());
        setDevTemplate(device->devTemplate());
        setLocationId(device->locationId());
        setStatus(device->status());
    }
}

void Device::setComponentId(quint64 componentId)
{
    if (m_componentId == componentId)
        return;
    m_componentId = componentId;
    emit componentIdChanged(id(), type());
}

void Device::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(id(), type());
}

void Device::setSortOrder(int sortOrder)
{
    if (m_sortOrder == sortOrder)
        return;
    m_sortOrder = sortOrder;
    emit sortOrderChanged(id(), type());
}

void Device::setDevTemplate(const QString& devTemplate)
{
    if (m_devTemplate == devTemplate)
        return;
    m_devTemplate = devTemplate;
    emit devTemplateChanged(id(), type());
}

void Device::setLocationId(quint64 locationId)
{
    if (m_locationId == locationId)
        return;
    m_locationId = locationId;
    emit locationIdChanged(id(), type());
}

void Device::setStatus(Status status)
{
    if (status != UNKNOWN && status != OK && status != ERROR) {
        qCDebug(lcEngine) << "Device::setStatus / invalid status" << int(status);
        return;
    }
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(id(), type());
}

void Device::setHardwareStatus(Status status)
{
    if (status != UNKNOWN && status != OK && status != ERROR) {
        qCDebug(lcEngine) << "Device::setHardwareStatus / invalid status" << int(status);
        return;
    }
    setStatus(status);
    if (m_collection)
        m_collection->reportHardwareStatus(id(), status);
}

Component* Device::component() const
{
    return qobject_cast<Component*>(parent());
}

QList<Control*> Device::controls() const
{
    return findChildren<Control*>(QString(), Qt::FindDirectChildrenOnly);
}

Control* Device::findControl(quint64 id) const
{
    const auto list = controls();
    for (Control* control : list) {
        if (control->id() == id)
            return control;
    }
    return nullptr;
}

void Device::setCollection(DeviceCollection* collection)
{
    m_collection = collection;
}

DeviceCollection* Device::collection() const
{
    return m_collection.data();
}

void Device::start()
{
    m_running = true;
}

void Device::stop()
{
    m_running = false;
}

} // namespace Nortavex
