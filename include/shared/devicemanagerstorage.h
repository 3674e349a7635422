#pragma once

#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/location.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace Nortavex
{

// The back end's store of components, devices, controls and locations, read synchronously by
// actions and conditions on the engine thread. The runtime changes it; readers only read.
//
// Control paths are "<location>///<device>///<control>" made of names (an empty location name for
// a device without location). A lookup segment "*" matches any name; other segments match the
// whole name exactly. Ids are global for all kinds, sequential from 1, never reused and below 2^31.
class DeviceManagerStorage
{
public:
    static const QString PathSeparator;
    static const QString Wildcard;
    static constexpr quint64 MaxId = 0x7fffffff;

    DeviceManagerStorage();
    ~DeviceManagerStorage();
    DeviceManagerStorage(const DeviceManagerStorage&) = delete;
    DeviceManagerStorage& operator=(const DeviceManagerStorage&) = delete;

    // False when there is no such control.
    bool getControlValue(quint64 controlId, QString& value) const;
    // False when the path is not a path at all; true with no ids when nothing matches.
    bool getControlIdsByPath(const QString& path, QList<quint64>& ids) const;
    // Status of the device that owns the control; false when the control is unknown.
    bool getDeviceStatusOfControl(quint64 controlId, Device::Status& status) const;
    // Empty when the control is unknown.
    QString controlPath(quint64 controlId) const;

    // The stored objects themselves (not copies), in storage order.
    const ComponentList& components() const { return m_components; }
    QList<LocationPtr> locations() const { return m_locations; }
    Component* component(quint64 id) const { return m_componentIndex.value(id); }
    Device* device(quint64 id) const { return m_deviceIndex.value(id); }
    Control* control(quint64 id) const { return m_controlIndex.value(id); }
    Location* location(quint64 id) const;
    // Component of a device or control (the object itself for a component); null when unknown.
    Component* owningComponent(const DMObject* object) const;

    // Deep copies of the description with new ids for every object; null when the ids are
    // exhausted or the parent is unknown. Parent ids in the copies point at their new parents.
    Component* insertComponent(const Component& description);
    Device* insertDevice(const Device& description, quint64 componentId);
    Control* insertControl(const Control& description, quint64 deviceId);
    bool removeComponent(quint64 id);
    bool removeDevice(quint64 id);
    bool removeControl(quint64 id);

    // 0 when the ids are exhausted.
    quint64 addLocation(const QString& name);
    bool renameLocation(quint64 id, const QString& name);
    // The devices that were in that location are moved to none; their ids are returned.
    bool removeLocation(quint64 id, QList<quint64>* movedDevices = nullptr);

    quint64 nextId() const { return m_nextId; }

    QJsonObject toJson() const;
    // Replaces the whole store; false (store unchanged) when the document is not a store.
    bool fromJson(const QJsonObject& document);
    // Atomic write, file mode 0600.
    bool save(const QString& fileName) const;
    // A missing file is an empty store (true). An unreadable one leaves the store empty and false.
    bool load(const QString& fileName);
    void clear();

private:
    quint64 allocateId();
    void indexComponent(Component* component);
    void indexDevice(Device* device);
    void unindexDevice(Device* device);
    static QStringList splitPath(const QString& path, bool* ok);

    ComponentList m_components;
    QList<LocationPtr> m_locations;
    QHash<quint64, Component*> m_componentIndex;
    QHash<quint64, Device*> m_deviceIndex;
    QHash<quint64, Control*> m_controlIndex;
    quint64 m_nextId = 1;
};

} // namespace Nortavex
