#include "shared/devicemanagerruntime.h"

#include "shared/devicecollection.h"
#include "shared/devicemanagercommands.h"
#include "shared/devicemanagerprotocol.h"
#include "shared/devicemanagerrequest.h"
#include "shared/dmserializer.h"
#include "shared/dmservice.h"
#include "shared/ownerfile.h"
#include "zandor/izandor6.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include "enginelogging.h"
#include <QDebug>
#include <QDir>
#include <QFile>

namespace Nortavex
{

namespace P = DeviceManagerProtocol;

const QString DeviceManagerRuntime::StoreFileName = QStringLiteral("devicemanager.json");

namespace
{

    ComponentPtr copyTree(const Component& source)
    {
        ComponentPtr copy(new Component(source));
        const auto devices = source.findDevices(QString());
        for (const Device* d : devices) {
            auto device = new Device(*d, copy.data());
            const auto controls = d->controls();
            for (const Control* c : controls)
                new Control(*c, device);
        }
        return copy;
    }

    DevicePtr copyTree(const Device& source)
    {
        DevicePtr copy(new Device(source));
        const auto controls = source.controls();
        for (const Control* c : controls)
            new Control(*c, copy.data());
        return copy;
    }

} // namespace

DeviceManagerRuntime::Defaults& DeviceManagerRuntime::defaults()
{
    static Defaults values;
    return values;
}

DeviceManagerRuntime::DeviceManagerRuntime(
    EngineHub& hub, const QString& dataDir, IZandor6* host, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_storeFile(QDir(dataDir).filePath(StoreFileName))
    , m_service(new DmService(hub, *this, this))
{
    m_commands.reset(new DeviceManagerCommands(
        [this](const QString& operation, const QByteArray& bytes) { return sendLocal(operation, bytes); }));
    m_valueSaveTimer.setSingleShot(true);
    connect(&m_valueSaveTimer, &QTimer::timeout, this, [this] { save(); });
}

DeviceManagerRuntime::~DeviceManagerRuntime()
{
    shutdown();
}

IDeviceManagerCommands* DeviceManagerRuntime::commands()
{
    return m_commands.get();
}

bool DeviceManagerRuntime::sendLocal(const QString& operation, const QByteArray& bytes)
{
    // The back end's own requests: the same bytes as a front end's, handled on a later pass of
    // the engine's event loop. The service answers nobody inside the engine, so a load and a path
    // lookup are answered here.
    QPointer<DeviceManagerRuntime> runtime = this;
    if (operation == P::Load) {
        QMetaObject::invokeMethod(
            this,
            [runtime] {
                if (runtime)
                    emit runtime->syncSignals()->loaded(runtime->snapshot(), runtime->storage()->locations());
            },
            Qt::QueuedConnection);
        return true;
    }
    if (operation == P::ControlIdsByPath) {
        QMetaObject::invokeMethod(
            this,
            [runtime, bytes] {
                quint64 token = 0;
                QString path, sender;
                if (!runtime || !unpackArgs(bytes, token, path, sender))
                    return;
                QList<quint64> ids;
                const bool ok = runtime->controlIdsByPath(path, ids);
                DeviceManagerCommands* commands = runtime->m_commands.get();
                commands->incoming(
                    P::Topic, packArgs(token, ids, ok), commands->requesterId(), P::ControlIdsByPath);
            },
            Qt::QueuedConnection);
        return true;
    }
    QPointer<DmService> service = m_service;
    if (!service)
        return false;
    QMetaObject::invokeMethod(
        service, [service, operation, bytes] { service->handleRequest(0, QString(), operation, bytes); },
        Qt::QueuedConnection);
    return true;
}

bool DeviceManagerRuntime::load()
{
    if (m_storage.load(m_storeFile)) {
        m_saveAllowed = true;
        return true;
    }
    // Keep the unreadable file (or the link or FIFO in its place) for the user, never over an
    // earlier kept copy; the empty store may then be saved under its name.
    const QString aside = OwnerFile::keepAside(m_storeFile, QStringLiteral(".unreadable"));
    if (!aside.isEmpty()) {
        m_saveAllowed = true;
        qCDebug(lcEngine) << "DeviceManagerRuntime::load / unreadable store kept as" << aside;
    } else {
        m_saveAllowed = false;
        qCDebug(lcEngine)
            << "DeviceManagerRuntime::load / unreadable store could not be kept aside; not saving over it";
    }
    return false;
}

bool DeviceManagerRuntime::save()
{
    m_valueSaveTimer.stop();
    if (!m_saveAllowed)
        return false;
    return m_storage.save(m_storeFile);
}

void DeviceManagerRuntime::shutdown()
{
    const auto ids = m_attached.keys();
    for (quint64 id : ids)
        detachDevice(id);
    if (m_valueSaveTimer.isActive())
        save();
}

void DeviceManagerRuntime::attachDevice(IZandorDevice* device)
{
    if (!device)
        return;
    IZandorComponentManager* manager = device->componentManager();
    if (!manager)
        return;
    DeviceCollection* collection = manager->deviceCollection();
    if (!collection) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::attachDevice / component manager without collection"
                          << device->id();
        return;
    }
    const quint64 pluginId = device->id();
    if (m_attached.contains(pluginId))
        detachDevice(pluginId);

    Attached& attached = m_attached[pluginId];
    attached.manager = manager;
    attached.collection = collection;

    ComponentList stored;
    for (const ComponentPtr& component : m_storage.components()) {
        if (component->pluginId() == pluginId)
            stored.append(copyTree(*component));
    }
    collection->loadComponents(stored);
    connectManager(pluginId, attached);
    collection->start();
}

void DeviceManagerRuntime::detachDevice(quint64 deviceId)
{
    auto it = m_attached.find(deviceId);
    if (it == m_attached.end())
        return;
    for (const QMetaObject::Connection& connection : qAsConst(it->connections))
        disconnect(connection);
    if (it->collection && it->collection->isRunning())
        it->collection->stop();
    m_attached.erase(it);
}

void DeviceManagerRuntime::connectManager(quint64 pluginId, Attached& attached)
{
    IZandorComponentManager* m = attached.manager;
    auto& c = attached.connections;
    c << connect(
        m, &IZandorComponentManager::createComponent, this, [this, pluginId](ComponentPtr description) {
            if (!description) {
                qCDebug(lcEngine) << "DeviceManagerRuntime::createComponent / null component";
                return;
            }
            if (description->pluginId() == 0)
                description->setPluginId(pluginId);
            addComponent(*description, QString());
        });
    c << connect(m, &IZandorComponentManager::createDevices, this, [this, pluginId](ComponentPtr carrier) {
        Component* target = carrier ? m_storage.component(carrier->id()) : nullptr;
        // A carrier without id is a whole new component with its devices (script plug-ins describe
        // the tree at once): store the component first, then its devices under it.
        if (carrier && !target && carrier->id() == 0) {
            Component description(*carrier);
            if (description.pluginId() == 0)
                description.setPluginId(pluginId);
            target = addComponent(description, QString());
        }
        if (!target) {
            qCDebug(lcEngine) << "DeviceManagerRuntime::createDevices / unknown component";
            return;
        }
        const quint64 componentId = target->id();
        const auto devices = carrier->findDevices(QString());
        for (Device* d : devices) {
            Device description(*d);
            description.setId(0);
            description.setComponentId(componentId);
            const auto controls = d->controls();
            for (const Control* control : controls)
                new Control(*control, &description);
            addDevice(description, QString());
        }
    });
    c << connect(m, &IZandorComponentManager::createDevice, this, [this](DevicePtr description) {
        if (description)
            addDevice(*description, QString());
    });
    c << connect(m, &IZandorComponentManager::createControl, this, [this](ControlPtr description) {
        if (description)
            addControl(*description, QString());
    });
    c << connect(m, &IZandorComponentManager::deleteDevice, this, [this](quint64 id) { deleteDevice(id); });
    c << connect(m, &IZandorComponentManager::deleteControl, this, [this](quint64 id) { deleteControl(id); });
    c << connect(
        m, &IZandorComponentManager::componentChanged, this, [this](ComponentPtr component, QString sender) {
            if (component)
                updateComponent(*component, sender);
        });
    c << connect(m, &IZandorComponentManager::deviceChanged, this, [this](DevicePtr device, QString sender) {
        if (device)
            updateDevice(*device, sender);
    });
    c << connect(
        m, &IZandorComponentManager::controlChanged, this, [this](ControlPtr control, QString sender) {
            if (control)
                updateControl(*control, sender);
        });
    c << connect(m, &IZandorComponentManager::updateConfig, this,
        [this](DMObject::Type type, quint64 id, QString config, QString sender) {
            updateConfig(type, id, config, sender);
        });
    c << connect(m, &IZandorComponentManager::hardwareValueChanged, this,
        [this](quint64 id, QString value, QString sender) { hardwareValueChanged(id, value, sender); });
    c << connect(m, &IZandorComponentManager::hardwareStatusChanged, this,
        [this](quint64 id, Device::Status status) { hardwareStatusChanged(id, status); });
}

DeviceCollection* DeviceManagerRuntime::collectionOf(quint64 pluginId) const
{
    auto it = m_attached.constFind(pluginId);
    return it == m_attached.constEnd() ? nullptr : it->collection.data();
}

DeviceCollection* DeviceManagerRuntime::collectionOfObject(const DMObject* stored) const
{
    const Component* component = m_storage.owningComponent(stored);
    return component ? collectionOf(component->pluginId()) : nullptr;
}

void DeviceManagerRuntime::changeControlValue(quint64 controlId, const QString& value, const QString& sender)
{
    const Control* stored = m_storage.control(controlId);
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::changeControlValue / unknown control" << controlId;
        return;
    }
    DeviceCollection* collection = collectionOfObject(stored);
    if (!collection) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::changeControlValue / plug-in of control" << controlId
                          << "not loaded";
        return;
    }
    collection->onChangeControlValueRequest(controlId, value, sender);
}

bool DeviceManagerRuntime::controlIdsByPath(const QString& path, QList<quint64>& ids) const
{
    return m_storage.getControlIdsByPath(path, ids);
}

ComponentList DeviceManagerRuntime::snapshot() const
{
    ComponentList list;
    for (const ComponentPtr& component : m_storage.components())
        list.append(copyTree(*component));
    return list;
}

Component* DeviceManagerRuntime::addComponent(const Component& description, const QString& sender)
{
    Component* stored = m_storage.insertComponent(description);
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::addComponent / could not store component";
        return nullptr;
    }
    if (DeviceCollection* collection = collectionOf(stored->pluginId()))
        collection->onComponentAdded(copyTree(*stored));
    structureChanged();
    publishComponentAdded(*stored, sender);
    return stored;
}

bool DeviceManagerRuntime::updateComponent(const Component& description, const QString& sender)
{
    Component* stored = m_storage.component(description.id());
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::updateComponent / unknown component" << description.id();
        return false;
    }
    Component merged(description);
    merged.setPluginId(stored->pluginId()); // a component never changes hands
    stored->assign(merged);
    if (DeviceCollection* collection = collectionOf(stored->pluginId()))
        collection->onComponentUpdated(ComponentPtr(new Component(*stored)), sender);
    structureChanged();
    publishComponentUpdated(*stored, sender);
    return true;
}

bool DeviceManagerRuntime::deleteComponent(quint64 id)
{
    Component* stored = m_storage.component(id);
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::deleteComponent / unknown component" << id;
        return false;
    }
    if (DeviceCollection* collection = collectionOf(stored->pluginId())) {
        if (Component* live = collection->findComponent(id)) {
            const auto devices = live->findDevices(QString());
            for (Device* d : devices) {
                if (d->isRunning())
                    d->stop();
            }
            if (live->isRunning())
                live->stop();
            // Later: the request may have come from inside the plug-in's own objects.
            live->setParent(nullptr);
            live->deleteLater();
        }
    }
    m_storage.removeComponent(id);
    structureChanged();
    publishDeleted(DMObject::COMPONENT, id);
    return true;
}

void DeviceManagerRuntime::buildDevice(DeviceCollection* collection, const Device& stored)
{
    Component* liveComponent = collection ? collection->findComponent(stored.componentId()) : nullptr;
    if (!liveComponent)
        return;
    Device* live = collection->createDevice(stored, liveComponent);
    if (!live)
        return;
    const auto controls = stored.controls();
    for (const Control* c : controls)
        collection->createControl(*c, live);
    if (collection->isRunning() && liveComponent->isRunning() && live->enabled())
        live->start();
}

void DeviceManagerRuntime::buildControl(DeviceCollection* collection, const Control& stored)
{
    Device* liveDevice = collection ? collection->findDevice(stored.deviceId()) : nullptr;
    if (liveDevice)
        collection->createControl(stored, liveDevice);
}

bool DeviceManagerRuntime::addDevice(const Device& description, const QString& sender)
{
    if (description.id() != 0 && m_storage.device(description.id())) {
        // An existing device: its children are new controls for it.
        bool ok = true;
        const auto controls = description.controls();
        for (const Control* c : controls) {
            Control control(*c);
            control.setDeviceId(description.id());
            ok = addControl(control, sender) && ok;
        }
        return ok;
    }
    Device* stored = m_storage.insertDevice(description, description.componentId());
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::addDevice / could not store device under component"
                          << description.componentId();
        return false;
    }
    buildDevice(collectionOfObject(stored), *stored);
    structureChanged();
    publishDeviceAdded(*stored, sender);
    return true;
}

bool DeviceManagerRuntime::updateDevice(const Device& description, const QString& sender)
{
    Device* stored = m_storage.device(description.id());
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::updateDevice / unknown device" << description.id();
        return false;
    }
    Device merged(description);
    // The component and the hardware status belong to the back end.
    merged.setComponentId(stored->componentId());
    merged.setStatus(stored->status());
    if (merged.locationId() != 0 && !m_storage.location(merged.locationId())) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::updateDevice / unknown location" << merged.locationId();
        merged.setLocationId(stored->locationId());
    }
    stored->assign(merged);
    if (DeviceCollection* collection = collectionOfObject(stored))
        collection->onDeviceUpdated(DevicePtr(new Device(*stored)), sender);
    structureChanged();
    publishDeviceUpdated(*stored, sender);
    return true;
}

bool DeviceManagerRuntime::deleteDevice(quint64 id)
{
    Device* stored = m_storage.device(id);
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::deleteDevice / unknown device" << id;
        return false;
    }
    if (DeviceCollection* collection = collectionOfObject(stored)) {
        if (Device* live = collection->findDevice(id)) {
            if (live->isRunning())
                live->stop();
            live->setParent(nullptr);
            live->deleteLater();
        }
    }
    m_storage.removeDevice(id);
    structureChanged();
    publishDeleted(DMObject::DEVICE, id);
    return true;
}

Control* DeviceManagerRuntime::addControl(const Control& description, const QString& sender)
{
    Control* stored = m_storage.insertControl(description, description.deviceId());
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::addControl / could not store control under device"
                          << description.deviceId();
        return nullptr;
    }
    buildControl(collectionOfObject(stored), *stored);
    structureChanged();
    publishControlAdded(*stored, sender);
    return stored;
}

bool DeviceManagerRuntime::updateControl(const Control& description, const QString& sender)
{
    Control* stored = m_storage.control(description.id());
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::updateControl / unknown control" << description.id();
        return false;
    }
    Control merged(description);
    merged.setDeviceId(stored->deviceId());
    merged.setValue(stored->value()); // values change only through value requests and hardware reports
    stored->assign(merged);
    if (DeviceCollection* collection = collectionOfObject(stored)) {
        if (Control* live = collection->findControl(stored->id())) {
            merged.setValue(live->value());
            live->assign(merged);
        }
    }
    structureChanged();
    publishControlUpdated(*stored, sender);
    return true;
}

bool DeviceManagerRuntime::deleteControl(quint64 id)
{
    Control* stored = m_storage.control(id);
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::deleteControl / unknown control" << id;
        return false;
    }
    if (DeviceCollection* collection = collectionOfObject(stored)) {
        if (Control* live = collection->findControl(id)) {
            live->setParent(nullptr);
            live->deleteLater();
        }
    }
    m_storage.removeControl(id);
    structureChanged();
    publishDeleted(DMObject::CONTROL, id);
    return true;
}

bool DeviceManagerRuntime::updateConfig(
    DMObject::Type type, quint64 id, const QString& config, const QString& sender)
{
    DMObject* stored = nullptr;
    switch (type) {
    case DMObject::COMPONENT:
        stored = m_storage.component(id);
        break;
    case DMObject::DEVICE:
        stored = m_storage.device(id);
        break;
    case DMObject::CONTROL:
        stored = m_storage.control(id);
        break;
    default:
        break;
    }
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::updateConfig / unknown object" << int(type) << id;
        return false;
    }
    stored->setConfig(config);
    if (DeviceCollection* collection = collectionOfObject(stored)) {
        DMObject* live = nullptr;
        if (type == DMObject::COMPONENT)
            live = collection->findComponent(id);
        else if (type == DMObject::DEVICE)
            live = collection->findDevice(id);
        else
            live = collection->findControl(id);
        if (live)
            live->setConfig(config);
    }
    structureChanged();
    if (auto component = qobject_cast<Component*>(stored))
        publishComponentUpdated(*component, sender);
    else if (auto device = qobject_cast<Device*>(stored))
        publishDeviceUpdated(*device, sender);
    else if (auto control = qobject_cast<Control*>(stored))
        publishControlUpdated(*control, sender);
    return true;
}

quint64 DeviceManagerRuntime::addLocation(const QString& name)
{
    const quint64 id = m_storage.addLocation(name);
    if (id == 0)
        return 0;
    structureChanged();
    publishLocations();
    return id;
}

bool DeviceManagerRuntime::renameLocation(quint64 id, const QString& name)
{
    if (!m_storage.renameLocation(id, name)) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::renameLocation / unknown location" << id;
        return false;
    }
    structureChanged();
    publishLocations();
    return true;
}

bool DeviceManagerRuntime::deleteLocation(quint64 id)
{
    QList<quint64> moved;
    if (!m_storage.removeLocation(id, &moved)) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::deleteLocation / unknown location" << id;
        return false;
    }
    structureChanged();
    for (quint64 deviceId : qAsConst(moved)) {
        Device* stored = m_storage.device(deviceId);
        if (DeviceCollection* collection = collectionOfObject(stored)) {
            if (Device* live = collection->findDevice(deviceId))
                live->setLocationId(0);
        }
        publishDeviceUpdated(*stored, QString());
    }
    publishLocations();
    return true;
}

void DeviceManagerRuntime::hardwareValueChanged(
    quint64 controlId, const QString& value, const QString& sender)
{
    Control* stored = m_storage.control(controlId);
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::hardwareValueChanged / unknown control" << controlId;
        return;
    }
    stored->setValue(value);
    valuesChanged();
    emit m_syncSignals.controlValueChanged(controlId, value, sender);
    m_service->publish(P::ControlValueChanged, packArgs(controlId, value, sender));
    const QString path = m_storage.controlPath(controlId);
    if (m_host && !path.isEmpty())
        m_host->triggerEvent(path, EventDeviceId, QStringList { value, sender }, 0);
}

void DeviceManagerRuntime::hardwareStatusChanged(quint64 deviceId, Device::Status status)
{
    Device* stored = m_storage.device(deviceId);
    if (!stored) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::hardwareStatusChanged / unknown device" << deviceId;
        return;
    }
    if (status < Device::UNKNOWN || status > Device::ERROR) {
        qCDebug(lcEngine) << "DeviceManagerRuntime::hardwareStatusChanged / invalid status" << int(status);
        return;
    }
    stored->setStatus(status);
    valuesChanged();
    emit m_syncSignals.deviceStatusChanged(deviceId, status);
    m_service->publish(P::DeviceStatusChanged, packArgs(deviceId, qint32(status)));
}

void DeviceManagerRuntime::structureChanged()
{
    save();
}

void DeviceManagerRuntime::valuesChanged()
{
    if (!m_valueSaveTimer.isActive())
        m_valueSaveTimer.start(defaults().valueSaveDelayMs);
}

void DeviceManagerRuntime::publishComponentAdded(const Component& stored, const QString& sender)
{
    emit m_syncSignals.componentAdded(copyTree(stored), sender);
    m_service->publish(P::ComponentAdded, DMSerializer::pack(stored, sender));
}

void DeviceManagerRuntime::publishComponentUpdated(const Component& stored, const QString& sender)
{
    // Updates carry the object's own fields (a copy has no children); its children are unchanged.
    ComponentPtr fields(new Component(stored));
    emit m_syncSignals.componentUpdated(fields, sender);
    m_service->publish(P::ComponentUpdated, DMSerializer::pack(*fields, sender));
}

void DeviceManagerRuntime::publishDeviceAdded(const Device& stored, const QString& sender)
{
    emit m_syncSignals.deviceAdded(copyTree(stored), sender);
    m_service->publish(P::DeviceAdded, DMSerializer::pack(stored, sender));
}

void DeviceManagerRuntime::publishDeviceUpdated(const Device& stored, const QString& sender)
{
    DevicePtr fields(new Device(stored));
    emit m_syncSignals.deviceUpdated(fields, sender);
    m_service->publish(P::DeviceUpdated, DMSerializer::pack(*fields, sender));
}

void DeviceManagerRuntime::publishControlAdded(const Control& stored, const QString& sender)
{
    emit m_syncSignals.controlAdded(ControlPtr(new Control(stored)), sender);
    m_service->publish(P::ControlAdded, DMSerializer::pack(stored, sender));
}

void DeviceManagerRuntime::publishControlUpdated(const Control& stored, const QString& sender)
{
    emit m_syncSignals.controlUpdated(ControlPtr(new Control(stored)), sender);
    m_service->publish(P::ControlUpdated, DMSerializer::pack(stored, sender));
}

void DeviceManagerRuntime::publishDeleted(DMObject::Type type, quint64 id)
{
    switch (type) {
    case DMObject::COMPONENT:
        emit m_syncSignals.componentDeleted(id);
        m_service->publish(P::ComponentDeleted, packArgs(id));
        break;
    case DMObject::DEVICE:
        emit m_syncSignals.deviceDeleted(id);
        m_service->publish(P::DeviceDeleted, packArgs(id));
        break;
    case DMObject::CONTROL:
        emit m_syncSignals.controlDeleted(id);
        m_service->publish(P::ControlDeleted, packArgs(id));
        break;
    default:
        break;
    }
}

void DeviceManagerRuntime::publishLocations()
{
    QList<LocationPtr> copies;
    for (const LocationPtr& place : m_storage.locations())
        copies.append(LocationPtr(new Location(*place)));
    emit m_syncSignals.locationsChanged(copies);
    m_service->publish(P::LocationsChanged, packArgs(m_storage.locations()));
}

} // namespace Nortavex
