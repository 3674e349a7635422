#include "shared/devicemanagermirror.h"

#include "shared/devicecollection.h"

#include "enginelogging.h"
#include <QDebug>
#include <QTimer>

namespace Nortavex
{

DeviceManagerMirror::DeviceManagerMirror(
    IDeviceManagerSyncSignals& sync, IDeviceManagerCommands& commands, QObject* parent)
    : QObject(parent)
    , m_commands(commands)
{
    connect(&sync, &IDeviceManagerSyncSignals::loaded, this,
        [this](ComponentList components, QList<LocationPtr>) { onLoaded(components); });
    connect(&sync, &IDeviceManagerSyncSignals::componentAdded, this,
        [this](ComponentPtr component, QString) { onComponentAdded(component); });
    connect(
        &sync, &IDeviceManagerSyncSignals::componentUpdated, this, &DeviceManagerMirror::onComponentUpdated);
    connect(
        &sync, &IDeviceManagerSyncSignals::componentDeleted, this, &DeviceManagerMirror::onComponentDeleted);
    connect(&sync, &IDeviceManagerSyncSignals::deviceAdded, this,
        [this](DevicePtr device, QString) { onDeviceAdded(device); });
    connect(&sync, &IDeviceManagerSyncSignals::deviceUpdated, this, &DeviceManagerMirror::onDeviceUpdated);
    connect(&sync, &IDeviceManagerSyncSignals::deviceDeleted, this, &DeviceManagerMirror::onDeviceDeleted);
    connect(&sync, &IDeviceManagerSyncSignals::controlAdded, this,
        [this](ControlPtr control, QString) { onControlAdded(control); });
    connect(&sync, &IDeviceManagerSyncSignals::controlUpdated, this,
        [this](ControlPtr control, QString) { onControlUpdated(control); });
    connect(&sync, &IDeviceManagerSyncSignals::controlDeleted, this, &DeviceManagerMirror::onControlDeleted);
    connect(&sync, &IDeviceManagerSyncSignals::controlValueChanged, this,
        [this](quint64 id, QString value, QString) { onControlValueChanged(id, value); });
    connect(&sync, &IDeviceManagerSyncSignals::deviceStatusChanged, this,
        &DeviceManagerMirror::onDeviceStatusChanged);
}

DeviceManagerMirror::~DeviceManagerMirror() = default;

void DeviceManagerMirror::attach(quint64 pluginId, DeviceCollection* collection)
{
    if (!collection)
        return;
    Entry& entry = m_entries[pluginId];
    entry.collection = collection;
    entry.filled = false;
    // Devices started together ask once: every load answer carries the whole store.
    if (m_loadPending)
        return;
    m_loadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_loadPending = false;
        m_commands.load()->execute();
    });
}

void DeviceManagerMirror::detach(quint64 pluginId)
{
    m_entries.remove(pluginId);
}

DeviceCollection* DeviceManagerMirror::collectionOfComponent(quint64 componentId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.collection && entry.filled && entry.collection->findComponent(componentId))
            return entry.collection;
    }
    return nullptr;
}

DeviceCollection* DeviceManagerMirror::collectionOfDevice(quint64 deviceId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.collection && entry.filled && entry.collection->findDevice(deviceId))
            return entry.collection;
    }
    return nullptr;
}

DeviceCollection* DeviceManagerMirror::collectionOfControl(quint64 controlId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.collection && entry.filled && entry.collection->findControl(controlId))
            return entry.collection;
    }
    return nullptr;
}

void DeviceManagerMirror::onLoaded(const ComponentList& components)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (!it->collection || it->filled)
            continue; // a collection is filled once; later changes come one by one
        ComponentList own;
        for (const ComponentPtr& component : components) {
            if (component->pluginId() == it.key())
                own.append(component);
        }
        it->collection->loadComponents(own);
        it->filled = true;
    }
}

void DeviceManagerMirror::onComponentAdded(ComponentPtr component)
{
    auto it = m_entries.constFind(component->pluginId());
    if (it != m_entries.constEnd() && it->collection && it->filled)
        it->collection->onComponentAdded(component);
}

void DeviceManagerMirror::onComponentUpdated(ComponentPtr component, const QString& sender)
{
    if (DeviceCollection* collection = collectionOfComponent(component->id()))
        collection->onComponentUpdated(component, sender);
}

void DeviceManagerMirror::onComponentDeleted(quint64 id)
{
    DeviceCollection* collection = collectionOfComponent(id);
    Component* live = collection ? collection->findComponent(id) : nullptr;
    if (!live)
        return;
    const auto devices = live->findDevices(QString());
    for (Device* device : devices) {
        if (device->isRunning())
            device->stop();
    }
    if (live->isRunning())
        live->stop();
    live->setParent(nullptr);
    live->deleteLater();
}

void DeviceManagerMirror::onDeviceAdded(DevicePtr device)
{
    DeviceCollection* collection = collectionOfComponent(device->componentId());
    if (!collection)
        return;
    Component* component = collection->findComponent(device->componentId());
    if (collection->findDevice(device->id()))
        return;
    Device* live = collection->createDevice(*device, component);
    if (!live) {
        qCDebug(lcEngine) << "DeviceManagerMirror::onDeviceAdded / factory made no device" << device->id();
        return;
    }
    const auto controls = device->controls();
    for (const Control* control : controls)
        collection->createControl(*control, live);
    if (collection->isRunning() && component->isRunning() && live->enabled())
        live->start();
}

void DeviceManagerMirror::onDeviceUpdated(DevicePtr device, const QString& sender)
{
    if (DeviceCollection* collection = collectionOfDevice(device->id()))
        collection->onDeviceUpdated(device, sender);
}

void DeviceManagerMirror::onDeviceDeleted(quint64 id)
{
    DeviceCollection* collection = collectionOfDevice(id);
    Device* live = collection ? collection->findDevice(id) : nullptr;
    if (!live)
        return;
    if (live->isRunning())
        live->stop();
    live->setParent(nullptr);
    live->deleteLater();
}

void DeviceManagerMirror::onControlAdded(ControlPtr control)
{
    DeviceCollection* collection = collectionOfDevice(control->deviceId());
    if (!collection || collection->findControl(control->id()))
        return;
    collection->createControl(*control, collection->findDevice(control->deviceId()));
}

void DeviceManagerMirror::onControlUpdated(ControlPtr control)
{
    DeviceCollection* collection = collectionOfControl(control->id());
    if (!collection)
        return;
    Control* live = collection->findControl(control->id());
    Control fields(*control);
    fields.setValue(live->value()); // values arrive as value changes
    live->assign(fields);
}

void DeviceManagerMirror::onControlDeleted(quint64 id)
{
    DeviceCollection* collection = collectionOfControl(id);
    Control* live = collection ? collection->findControl(id) : nullptr;
    if (!live)
        return;
    live->setParent(nullptr);
    live->deleteLater();
}

void DeviceManagerMirror::onControlValueChanged(quint64 id, const QString& value)
{
    DeviceCollection* collection = collectionOfControl(id);
    Control* live = collection ? collection->findControl(id) : nullptr;
    if (!live || live->value() == value)
        return;
    live->setValue(value);
    emit live->valueChanged(id, DMObject::CONTROL);
}

void DeviceManagerMirror::onDeviceStatusChanged(quint64 id, Device::Status status)
{
    DeviceCollection* collection = collectionOfDevice(id);
    if (Device* live = collection ? collection->findDevice(id) : nullptr)
        live->setStatus(status);
}

} // namespace Nortavex
