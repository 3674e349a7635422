#pragma once

#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagersyncsignals.h"

#include <QHash>
#include <QObject>
#include <QPointer>

namespace Nortavex
{

class DeviceCollection;

// Keeps the front-end halves' collections filled from the back end's device manager: the stored
// objects are built through each collection's factories with the back end's ids, and later
// changes reported by the sync signals are carried onto the live objects. Values reach a live
// control silently (setValue, then valueChanged): the front end never re-reports them as hardware.
class DeviceManagerMirror : public QObject
{
    Q_OBJECT
public:
    DeviceManagerMirror(
        IDeviceManagerSyncSignals& sync, IDeviceManagerCommands& commands, QObject* parent = nullptr);
    ~DeviceManagerMirror() override;

    // The collection of an initialised front-end device; it is filled from the answer to the load
    // this asks for (one load for all attached in the same turn of the event loop).
    void attach(quint64 pluginId, DeviceCollection* collection);
    void detach(quint64 pluginId);

private:
    struct Entry {
        QPointer<DeviceCollection> collection;
        bool filled = false;
    };

    DeviceCollection* collectionOfComponent(quint64 componentId) const;
    DeviceCollection* collectionOfDevice(quint64 deviceId) const;
    DeviceCollection* collectionOfControl(quint64 controlId) const;

    void onLoaded(const ComponentList& components);
    void onComponentAdded(ComponentPtr component);
    void onComponentUpdated(ComponentPtr component, const QString& sender);
    void onComponentDeleted(quint64 id);
    void onDeviceAdded(DevicePtr device);
    void onDeviceUpdated(DevicePtr device, const QString& sender);
    void onDeviceDeleted(quint64 id);
    void onControlAdded(ControlPtr control);
    void onControlUpdated(ControlPtr control);
    void onControlDeleted(quint64 id);
    void onControlValueChanged(quint64 id, const QString& value);
    void onDeviceStatusChanged(quint64 id, Device::Status status);

    IDeviceManagerCommands& m_commands;
    QHash<quint64, Entry> m_entries;
    bool m_loadPending = false;
};

} // namespace Nortavex
