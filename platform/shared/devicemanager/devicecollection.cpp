#include "shared/devicecollection.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

DeviceCollection::DeviceCollection(quint64 pluginId, QObject* parent)
    : IDeviceCollection(parent)
    , m_pluginId(pluginId)
{
}

DeviceCollection::~DeviceCollection() = default;

Component* DeviceCollection::createComponent(const Component& description)
{
    auto component = new Component(description, this);
    postCreate(component);
    return component;
}

Device* DeviceCollection::createDevice(const Device& description, Component* parent)
{
    auto device = new Device(description, parent);
    postCreate(device);
    return device;
}

Control* DeviceCollection::createControl(const Control& description, Device* parent)
{
    auto control = new Control(description, parent);
    postCreate(control);
    return control;
}

void DeviceCollection::postCreate(DMObject* object)
{
    if (!object) {
        qCDebug(lcEngine) << "DeviceCollection::postCreate / null object";
        return;
    }
    if (auto component = qobject_cast<Component*>(object)) {
        if (!m_components.contains(component))
            m_components.append(component);
        m_componentsById.insert(component->id(), component);
    } else if (auto device = qobject_cast<Device*>(object)) {
        device->setCollection(this);
        m_devicesById.insert(device->id(), device);
    } else if (auto control = qobject_cast<Control*>(object)) {
        m_controlsById.insert(control->id(), control);
        connect(control, &Control::hardwareValueChanged, this, &DeviceCollection::hardwareValueChanged,
            Qt::UniqueConnection);
    }
}

QList<Component*> DeviceCollection::components() const
{
    QList<Component*> result;
    for (const QPointer<Component>& component : m_components) {
        if (component)
            result.append(component.data());
    }
    return result;
}

Component* DeviceCollection::findComponent(quint64 id) const
{
    return m_componentsById.value(id).data();
}

Device* DeviceCollection::findDevice(quint64 id) const
{
    return m_devicesById.value(id).data();
}

Control* DeviceCollection::findControl(quint64 id) const
{
    return m_controlsById.value(id).data();
}

QList<Device*> DeviceCollection::findDevices(const QString& internalId) const
{
    QList<Device*> result;
    const auto list = components();
    for (Component* component : list)
        result.append(component->findDevices(internalId));
    return result;
}

Component* DeviceCollection::buildTree(const Component& description)
{
    if (findComponent(description.id())) {
        qCDebug(lcEngine) << "DeviceCollection::loadComponents / component already loaded"
                          << description.id();
        return nullptr;
    }
    Component* component = createComponent(description);
    if (!component) {
        qCDebug(lcEngine) << "DeviceCollection::loadComponents / factory made no component"
                          << description.id();
        return nullptr;
    }
    const auto devices = description.findChildren<Device*>(QString(), Qt::FindDirectChildrenOnly);
    for (Device* deviceDescription : devices) {
        Device* device = createDevice(*deviceDescription, component);
        if (!device) {
            qCDebug(lcEngine) << "DeviceCollection::loadComponents / factory made no device"
                              << deviceDescription->id();
            continue;
        }
        const auto controls
            = deviceDescription->findChildren<Control*>(QString(), Qt::FindDirectChildrenOnly);
        for (Control* controlDescription : controls) {
            if (!createControl(*controlDescription, device))
                qCDebug(lcEngine) << "DeviceCollection::loadComponents / factory made no control"
                                  << controlDescription->id();
        }
    }
    return component;
}

void DeviceCollection::startComponent(Component* component)
{
    if (!component->enabled())
        return;
    component->start();
    const auto devices = component->findDevices(QString());
    for (Device* device : devices) {
        if (device->enabled())
            device->start();
    }
}

void DeviceCollection::loadComponents(const ComponentList& components)
{
    for (const ComponentPtr& description : components) {
        if (!description)
            continue;
        Component* component = buildTree(*description);
        if (component && m_running)
            startComponent(component);
    }
}

void DeviceCollection::onComponentAdded(ComponentPtr description)
{
    if (!description) {
        qCDebug(lcEngine) << "DeviceCollection::onComponentAdded / null component";
        return;
    }
    Component* component = buildTree(*description);
    if (component && m_running)
        startComponent(component);
}

void DeviceCollection::onComponentUpdated(ComponentPtr description, const QString& sender)
{
    Q_UNUSED(sender)
    Component* component = description ? findComponent(description->id()) : nullptr;
    if (!component) {
        qCDebug(lcEngine) << "DeviceCollection::onComponentUpdated / unknown component";
        return;
    }
    const bool wasEnabled = component->enabled();
    component->assign(*description);
    if (!m_running || wasEnabled == component->enabled())
        return;
    const auto devices = component->findDevices(QString());
    if (component->enabled()) {
        startComponent(component);
    } else {
        for (Device* device : devices) {
            if (device->isRunning())
                device->stop();
        }
        component->stop();
    }
}

void DeviceCollection::onDeviceUpdated(DevicePtr description, const QString& sender)
{
    Q_UNUSED(sender)
    Device* device = description ? findDevice(description->id()) : nullptr;
    if (!device) {
        qCDebug(lcEngine) << "DeviceCollection::onDeviceUpdated / unknown device";
        return;
    }
    const bool wasEnabled = device->enabled();
    device->assign(*description);
    if (!m_running || wasEnabled == device->enabled())
        return;
    Component* component = device->component();
    if (device->enabled() && component && component->enabled())
        device->start();
    else if (!device->enabled() && device->isRunning())
        device->stop();
}

void DeviceCollection::onChangeControlValueRequest(quint64 controlId, QString value, QString sender)
{
    Control* control = findControl(controlId);
    if (!control) {
        qCDebug(lcEngine) << "DeviceCollection::onChangeControlValueRequest / unknown control" << controlId;
        return;
    }
    control->requestValueChange(value, sender);
}

void DeviceCollection::reportHardwareStatus(quint64 deviceId, Device::Status status)
{
    emit hardwareStatusChanged(deviceId, status);
}

void DeviceCollection::start()
{
    m_running = true;
    const auto list = components();
    for (Component* component : list)
        startComponent(component);
}

void DeviceCollection::stop()
{
    const auto list = components();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        const auto devices = (*it)->findDevices(QString());
        for (auto d = devices.crbegin(); d != devices.crend(); ++d) {
            if ((*d)->isRunning())
                (*d)->stop();
        }
        if ((*it)->isRunning())
            (*it)->stop();
    }
    m_running = false;
}

} // namespace Nortavex
