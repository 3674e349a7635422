#include "commonui/devicemanagermodel.h"

#include <QDebug>
#include <QSet>
#include <QUuid>

#include "commonuilogging.h"
#include <algorithm>
#include <limits>

namespace Nortavex
{

namespace
{
    // A location as a node of a tree by location.
    class LocationNode : public DMObject
    {
    public:
        LocationNode(quint64 id, const QString& name)
        {
            setId(id);
            setName(name);
        }
        Type type() const override { return LOCATION; }
    };

    // Applies a change from the back end without sending it back.
    class ApplyingGuard
    {
    public:
        explicit ApplyingGuard(int& counter)
            : m_counter(counter)
        {
            ++m_counter;
        }
        ~ApplyingGuard() { --m_counter; }

    private:
        int& m_counter;
    };
} // namespace

DeviceManagerModel::DeviceManagerModel(
    IDeviceManagerSyncSignals& sync, IDeviceManagerCommands& commands, BASE base, QObject* parent)
    : QObject(parent)
    , m_sync(sync)
    , m_commands(commands)
    , m_base(base)
    , m_senderId(QStringLiteral("DeviceManagerModel / ") + QUuid::createUuid().toString())
{
    connect(&sync, &IDeviceManagerSyncSignals::loaded, this, &DeviceManagerModel::onLoaded);
    connect(&sync, &IDeviceManagerSyncSignals::componentAdded, this,
        [this](ComponentPtr component, QString) { onComponentAdded(component); });
    connect(&sync, &IDeviceManagerSyncSignals::componentUpdated, this,
        [this](ComponentPtr component, QString) { onComponentUpdated(component); });
    connect(
        &sync, &IDeviceManagerSyncSignals::componentDeleted, this, &DeviceManagerModel::onComponentDeleted);
    connect(&sync, &IDeviceManagerSyncSignals::deviceAdded, this,
        [this](DevicePtr device, QString) { onDeviceAdded(device); });
    connect(&sync, &IDeviceManagerSyncSignals::deviceUpdated, this,
        [this](DevicePtr device, QString) { onDeviceUpdated(device); });
    connect(&sync, &IDeviceManagerSyncSignals::deviceDeleted, this, &DeviceManagerModel::onDeviceDeleted);
    connect(&sync, &IDeviceManagerSyncSignals::controlAdded, this,
        [this](ControlPtr control, QString) { onControlAdded(control); });
    connect(&sync, &IDeviceManagerSyncSignals::controlUpdated, this,
        [this](ControlPtr control, QString) { onControlUpdated(control); });
    connect(&sync, &IDeviceManagerSyncSignals::controlDeleted, this, &DeviceManagerModel::onControlDeleted);
    connect(&sync, &IDeviceManagerSyncSignals::controlValueChanged, this,
        [this](quint64 id, QString value, QString) { onControlValueChanged(id, value); });
    connect(&sync, &IDeviceManagerSyncSignals::deviceStatusChanged, this,
        &DeviceManagerModel::onDeviceStatusChanged);
    connect(&sync, &IDeviceManagerSyncSignals::locationsChanged, this, &DeviceManagerModel::setLocations);
}

DeviceManagerModel::~DeviceManagerModel() = default;

void DeviceManagerModel::load()
{
    m_commands.load()->execute();
}

QList<Component*> DeviceManagerModel::components() const
{
    QList<Component*> result;
    for (const ComponentPtr& component : m_components)
        result << component.data();
    return result;
}

Component* DeviceManagerModel::findComponent(quint64 id) const
{
    for (const ComponentPtr& component : m_components) {
        if (component->id() == id)
            return component.data();
    }
    return nullptr;
}

Device* DeviceManagerModel::findDevice(quint64 id) const
{
    for (const ComponentPtr& component : m_components) {
        if (Device* device = component->findDevice(id))
            return device;
    }
    return nullptr;
}

Control* DeviceManagerModel::findControl(quint64 id) const
{
    for (const ComponentPtr& component : m_components) {
        for (Device* device : devicesOf(component.data())) {
            if (Control* control = device->findControl(id))
                return control;
        }
    }
    return nullptr;
}

QList<Device*> DeviceManagerModel::devicesOf(const Component* component)
{
    QList<Device*> result;
    if (!component)
        return result;
    for (QObject* child : component->children()) {
        if (auto* device = qobject_cast<Device*>(child))
            result << device;
    }
    return result;
}

QList<Control*> DeviceManagerModel::controlsOf(const Device* device)
{
    QList<Control*> result;
    if (!device)
        return result;
    for (QObject* child : device->children()) {
        if (auto* control = qobject_cast<Control*>(child))
            result << control;
    }
    return result;
}

void DeviceManagerModel::addComponent(ComponentPtr component)
{
    if (!component) {
        qCDebug(lcCommonUi) << "DeviceManagerModel::addComponent / null component";
        return;
    }
    m_commands.addComponent(*component, m_senderId)->execute();
}

void DeviceManagerModel::addDevice(Device* copy)
{
    if (!copy) {
        qCDebug(lcCommonUi) << "DeviceManagerModel::addDevice / null device";
        return;
    }
    m_commands.addDevice(*copy, m_senderId)->execute();
}

void DeviceManagerModel::deleteComponent(quint64 id)
{
    m_commands.deleteComponent(id, m_senderId)->execute();
}

void DeviceManagerModel::deleteDevice(quint64 id)
{
    m_commands.deleteDevice(id, m_senderId)->execute();
}

void DeviceManagerModel::deleteControl(quint64 id)
{
    m_commands.deleteControl(id, m_senderId)->execute();
}

bool DeviceManagerModel::getControlPath(quint64 controlId, QString& path) const
{
    const Control* control = findControl(controlId);
    const Device* device = control ? control->device() : nullptr;
    if (!device)
        return false;
    QString place;
    for (const LocationPtr& location : m_locations) {
        if (location && location->id() == device->locationId())
            place = location->name();
    }
    const QString separator = QStringLiteral("///");
    path = place + separator + device->name() + separator + control->name();
    return true;
}

void DeviceManagerModel::setLocations(const QList<LocationPtr>& locations)
{
    emit locationsAboutToChange();
    m_locations.clear();
    m_locationNodes.clear();
    m_locationNodes << QSharedPointer<DMObject>(new LocationNode(0, tr("No location")));
    for (const LocationPtr& location : locations) {
        // Id 0 stands for no location.
        if (!location || location->id() == 0)
            continue;
        m_locations << location;
        m_locationNodes << QSharedPointer<DMObject>(new LocationNode(location->id(), location->name()));
    }
    emit locationsChanged();
}

QList<DMObject*> DeviceManagerModel::locationNodes() const
{
    QList<DMObject*> result;
    for (const QSharedPointer<DMObject>& node : m_locationNodes)
        result << node.data();
    return result;
}

QList<Device*> DeviceManagerModel::devicesAt(quint64 locationId) const
{
    QList<Device*> result;
    for (const ComponentPtr& component : m_components) {
        for (Device* device : devicesOf(component.data())) {
            if (device->locationId() == locationId)
                result << device;
        }
    }
    return result;
}

void DeviceManagerModel::expectNewNode(quint64 parentId, DMObject::Type parentType)
{
    m_expecting = true;
    m_expectedParentId = parentId;
    m_expectedParentType = parentType;
}

bool DeviceManagerModel::takeExpectation(quint64 parentId, DMObject::Type parentType)
{
    if (!m_expecting || m_expectedParentId != parentId || m_expectedParentType != parentType)
        return false;
    m_expecting = false;
    return true;
}

ComponentPtr DeviceManagerModel::copyComponent(const Component& source)
{
    ComponentPtr copy(new Component(source));
    for (const Device* device : devicesOf(&source))
        copyDevice(*device, copy.data());
    watch(copy.data());
    return copy;
}

Device* DeviceManagerModel::copyDevice(const Device& source, Component* parent)
{
    auto* copy = new Device(source, parent);
    copy->setComponentId(parent->id());
    for (const Control* control : controlsOf(&source))
        copyControl(*control, copy);
    watch(copy);
    return copy;
}

Control* DeviceManagerModel::copyControl(const Control& source, Device* parent)
{
    auto* copy = new Control(source, parent);
    copy->setDeviceId(parent->id());
    watch(copy);
    return copy;
}

void DeviceManagerModel::watch(DMObject* object)
{
    auto edited = [this, object](quint64, DMObject::Type) { objectEdited(object); };
    connect(object, &DMObject::nameChanged, this, edited);
    connect(object, &DMObject::configChanged, this, edited);
    connect(object, &DMObject::internalIdChanged, this, edited);
    if (auto* component = qobject_cast<Component*>(object)) {
        connect(component, &Component::enabledChanged, this, edited);
    } else if (auto* device = qobject_cast<Device*>(object)) {
        connect(device, &Device::enabledChanged, this, edited);
        connect(device, &Device::sortOrderChanged, this, edited);
        connect(device, &Device::devTemplateChanged, this, edited);
        connect(device, &Device::locationIdChanged, this, edited);
    } else if (auto* control = qobject_cast<Control*>(object)) {
        connect(control, &Control::dconfigChanged, this, edited);
        connect(control, &Control::sortOrderChanged, this, edited);
    }
}

void DeviceManagerModel::objectEdited(DMObject* object)
{
    if (m_applying)
        return;
    // Only the object's own fields travel: the copies carry no children.
    if (auto* component = qobject_cast<Component*>(object)) {
        m_commands.updateComponent(Component(*component), m_senderId)->execute();
    } else if (auto* device = qobject_cast<Device*>(object)) {
        m_commands.updateDevice(Device(*device), m_senderId)->execute();
    } else if (auto* control = qobject_cast<Control*>(object)) {
        m_commands.updateControl(Control(*control), m_senderId)->execute();
    }
    emit dataChanged(object);
}

void DeviceManagerModel::announceDeleted(DMObject* object)
{
    // Children first, so that a window showing one of them lets go before its parent goes.
    if (auto* component = qobject_cast<Component*>(object)) {
        for (Device* device : devicesOf(component))
            announceDeleted(device);
    } else if (auto* device = qobject_cast<Device*>(object)) {
        for (Control* control : controlsOf(device))
            announceDeleted(control);
    }
    emit objectDeleted(object->id(), object->type());
}

void DeviceManagerModel::onLoaded(const ComponentList& components, const QList<LocationPtr>& locations)
{
    // Objects that are still there keep their identity, so that editors holding them stay valid;
    // the ones that are gone are reported like deletions before they go.
    QSet<quint64> componentIds;
    QSet<quint64> deviceIds;
    QSet<quint64> controlIds;
    for (const ComponentPtr& component : components) {
        if (!component)
            continue;
        componentIds << component->id();
        for (const Device* device : devicesOf(component.data())) {
            deviceIds << device->id();
            for (const Control* control : controlsOf(device))
                controlIds << control->id();
        }
    }
    for (const ComponentPtr& mine : qAsConst(m_components)) {
        if (!componentIds.contains(mine->id())) {
            announceDeleted(mine.data());
            continue;
        }
        for (Device* device : devicesOf(mine.data())) {
            if (!deviceIds.contains(device->id())) {
                announceDeleted(device);
                continue;
            }
            for (Control* control : controlsOf(device)) {
                if (!controlIds.contains(control->id()))
                    announceDeleted(control);
            }
        }
    }

    ApplyingGuard guard(m_applying);
    emit aboutToReset();
    const ComponentList previous = m_components;
    QList<DMObject*> gone;
    ComponentList next;
    for (const ComponentPtr& component : components) {
        if (!component)
            continue;
        ComponentPtr mine;
        for (const ComponentPtr& candidate : previous) {
            if (candidate->id() == component->id())
                mine = candidate;
        }
        if (!mine) {
            next << copyComponent(*component);
            continue;
        }
        mine->assign(*component);
        for (Device* device : devicesOf(mine.data())) {
            if (!deviceIds.contains(device->id())) {
                device->setParent(nullptr);
                gone << device;
            }
        }
        for (const Device* device : devicesOf(component.data())) {
            Device* myDevice = mine->findDevice(device->id());
            if (!myDevice) {
                copyDevice(*device, mine.data());
                continue;
            }
            myDevice->assign(*device);
            myDevice->setComponentId(mine->id());
            for (Control* control : controlsOf(myDevice)) {
                if (!controlIds.contains(control->id())) {
                    control->setParent(nullptr);
                    gone << control;
                }
            }
            for (const Control* control : controlsOf(device)) {
                Control* myControl = myDevice->findControl(control->id());
                if (!myControl) {
                    copyControl(*control, myDevice);
                    continue;
                }
                myControl->assign(*control);
                myControl->setDeviceId(myDevice->id());
            }
        }
        next << mine;
    }
    m_components = next;
    m_loaded = true;
    emit resetDone();
    qDeleteAll(gone);
    setLocations(locations);
    emit loaded();
}

void DeviceManagerModel::onComponentAdded(const ComponentPtr& component)
{
    if (!component || findComponent(component->id()))
        return;
    ApplyingGuard guard(m_applying);
    emit aboutToInsert(nullptr, m_components.size());
    m_components << copyComponent(*component);
    emit inserted();
    if (takeExpectation(std::numeric_limits<quint64>::max(), DMObject::NONE))
        emit componentAdded(component->id());
}

void DeviceManagerModel::onComponentUpdated(const ComponentPtr& component)
{
    Component* mine = component ? findComponent(component->id()) : nullptr;
    if (!mine)
        return;
    {
        ApplyingGuard guard(m_applying);
        mine->assign(*component);
    }
    emit dataChanged(mine);
}

void DeviceManagerModel::onComponentDeleted(quint64 id)
{
    for (int i = 0; i < m_components.size(); ++i) {
        ComponentPtr component = m_components.at(i);
        if (component->id() != id)
            continue;
        // Announced before the rows go, so that a view showing the object lets go of it first.
        announceDeleted(component.data());
        emit aboutToRemove(component.data());
        m_components.removeAt(i);
        emit removed();
        return;
    }
}

void DeviceManagerModel::onDeviceAdded(const DevicePtr& device)
{
    if (!device || findDevice(device->id()))
        return;
    Component* component = findComponent(device->componentId());
    if (!component) {
        qCDebug(lcCommonUi) << "DeviceManagerModel::onDeviceAdded / unknown component"
                            << device->componentId();
        return;
    }
    ApplyingGuard guard(m_applying);
    emit aboutToInsert(component, devicesOf(component).size());
    copyDevice(*device, component);
    emit inserted();
    if (takeExpectation(component->id(), DMObject::COMPONENT))
        emit deviceAdded(device->id());
}

void DeviceManagerModel::onDeviceUpdated(const DevicePtr& device)
{
    Device* mine = device ? findDevice(device->id()) : nullptr;
    if (!mine)
        return;
    {
        ApplyingGuard guard(m_applying);
        const quint64 componentId = mine->componentId();
        mine->assign(*device);
        // A device stays under the component that holds it in this tree.
        mine->setComponentId(componentId);
    }
    emit dataChanged(mine);
}

void DeviceManagerModel::onDeviceDeleted(quint64 id)
{
    Device* device = findDevice(id);
    if (!device)
        return;
    announceDeleted(device);
    emit aboutToRemove(device);
    device->setParent(nullptr);
    emit removed();
    delete device;
}

void DeviceManagerModel::onControlAdded(const ControlPtr& control)
{
    if (!control || findControl(control->id()))
        return;
    Device* device = findDevice(control->deviceId());
    if (!device) {
        qCDebug(lcCommonUi) << "DeviceManagerModel::onControlAdded / unknown device" << control->deviceId();
        return;
    }
    ApplyingGuard guard(m_applying);
    emit aboutToInsert(device, controlsOf(device).size());
    copyControl(*control, device);
    emit inserted();
    if (takeExpectation(device->id(), DMObject::DEVICE))
        emit controlAdded(control->id());
}

void DeviceManagerModel::onControlUpdated(const ControlPtr& control)
{
    Control* mine = control ? findControl(control->id()) : nullptr;
    if (!mine)
        return;
    {
        ApplyingGuard guard(m_applying);
        const quint64 deviceId = mine->deviceId();
        mine->assign(*control);
        mine->setDeviceId(deviceId);
    }
    emit dataChanged(mine);
}

void DeviceManagerModel::onControlDeleted(quint64 id)
{
    Control* control = findControl(id);
    if (!control)
        return;
    announceDeleted(control);
    emit aboutToRemove(control);
    control->setParent(nullptr);
    emit removed();
    delete control;
}

void DeviceManagerModel::onControlValueChanged(quint64 id, const QString& value)
{
    Control* control = findControl(id);
    if (!control)
        return;
    control->setValue(value);
    emit dataChanged(control);
}

void DeviceManagerModel::onDeviceStatusChanged(quint64 id, Device::Status status)
{
    Device* device = findDevice(id);
    if (!device)
        return;
    {
        ApplyingGuard guard(m_applying);
        device->setStatus(status);
    }
    emit dataChanged(device);
}

} // namespace Nortavex
