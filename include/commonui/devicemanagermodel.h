#pragma once

#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagersyncsignals.h"
#include "shared/location.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Nortavex
{

// The front end's copy of the back end's device manager, kept in step through the "dm." sync
// signals. Its objects may be changed by the user interface: a change of a stored field
// (name, configuration, enabled, sort order, template, location, display configuration) goes to
// the back end as an update request. Changes that come from the back end are applied silently.
class DeviceManagerModel : public QObject
{
    Q_OBJECT
public:
    // How a tree over the model groups devices: by location (pickers) or by component.
    enum BASE { LocationBase = 0, ComponentBase = 1 };

    DeviceManagerModel(IDeviceManagerSyncSignals& sync, IDeviceManagerCommands& commands, BASE base,
        QObject* parent = nullptr);
    ~DeviceManagerModel() override;

    BASE base() const { return m_base; }
    // Asks the back end for the whole store; loaded() follows the answer.
    void load();
    bool isLoaded() const { return m_loaded; }

    QList<Component*> components() const;
    QList<LocationPtr> locations() const { return m_locations; }
    // For trees by location: one node per location, the first (id 0) for devices without one.
    // The nodes are rebuilt between locationsAboutToChange() and locationsChanged().
    QList<DMObject*> locationNodes() const;
    // The devices a location node holds, in component order.
    QList<Device*> devicesAt(quint64 locationId) const;
    Component* findComponent(quint64 id) const;
    Device* findDevice(quint64 id) const;
    Control* findControl(quint64 id) const;
    // Children in the order the tree shows them.
    static QList<Device*> devicesOf(const Component* component);
    static QList<Control*> controlsOf(const Device* device);

    void addComponent(ComponentPtr component);
    // A copy of a stored device whose Qt children are new controls, or a new device.
    void addDevice(Device* copy);
    void deleteComponent(quint64 id);
    void deleteDevice(quint64 id);
    void deleteControl(quint64 id);

    // "<location>///<device>///<control>"; false when the control is not known.
    bool getControlPath(quint64 controlId, QString& path) const;

    // The next object added under that parent is announced with componentAdded, deviceAdded or
    // controlAdded. A new component has no parent: (all ones, NONE).
    void expectNewNode(quint64 parentId, DMObject::Type parentType);

    // The sender this model puts on its own requests.
    QString senderId() const { return m_senderId; }

signals:
    void loaded();
    void dataChanged(Nortavex::DMObject* object);
    void objectDeleted(quint64 id, Nortavex::DMObject::Type type);
    void componentAdded(quint64 id);
    void deviceAdded(quint64 id);
    void controlAdded(quint64 id);
    void locationsAboutToChange();
    void locationsChanged();

    // Structure changes, for the tree adapters. A parent of null means the top level.
    void aboutToReset();
    void resetDone();
    void aboutToInsert(Nortavex::DMObject* parent, int row);
    void inserted();
    void aboutToRemove(Nortavex::DMObject* object);
    void removed();

private:
    void onLoaded(const ComponentList& components, const QList<LocationPtr>& locations);
    void onComponentAdded(const ComponentPtr& component);
    void onComponentUpdated(const ComponentPtr& component);
    void onComponentDeleted(quint64 id);
    void onDeviceAdded(const DevicePtr& device);
    void onDeviceUpdated(const DevicePtr& device);
    void onDeviceDeleted(quint64 id);
    void onControlAdded(const ControlPtr& control);
    void onControlUpdated(const ControlPtr& control);
    void onControlDeleted(quint64 id);
    void onControlValueChanged(quint64 id, const QString& value);
    void onDeviceStatusChanged(quint64 id, Device::Status status);

    ComponentPtr copyComponent(const Component& source);
    Device* copyDevice(const Device& source, Component* parent);
    Control* copyControl(const Control& source, Device* parent);
    void watch(DMObject* object);
    void objectEdited(DMObject* object);
    void announceDeleted(DMObject* object);
    bool takeExpectation(quint64 parentId, DMObject::Type parentType);
    void setLocations(const QList<LocationPtr>& locations);

    IDeviceManagerSyncSignals& m_sync;
    IDeviceManagerCommands& m_commands;
    BASE m_base;
    QString m_senderId;
    bool m_loaded = false;
    // Set while a change from the back end is applied, so that it is not sent back.
    int m_applying = 0;
    ComponentList m_components;
    QList<LocationPtr> m_locations;
    QList<QSharedPointer<DMObject>> m_locationNodes;
    bool m_expecting = false;
    quint64 m_expectedParentId = 0;
    DMObject::Type m_expectedParentType = DMObject::NONE;
};

} // namespace Nortavex
