#pragma once

#include "shared/devicemanagerstorage.h"
#include "shared/engineservice.h"
#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagersyncsignals.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class IZandor6;
class IZandorComponentManager;
class IZandorDevice;

namespace Nortavex
{

class DeviceCollection;
class DeviceManagerCommands;
class DmService;

// The back end's device manager: the store, the "dm." service, the local commands and sync
// signals for back-end callers, value routing to the plug-in that owns a control, and what the
// plug-ins' component managers ask for. Lives on the engine thread.
class DeviceManagerRuntime : public QObject
{
    Q_OBJECT
public:
    // Device id under which value changes are raised as events (the control path is the event).
    static constexpr int EventDeviceId = 19;
    static const QString StoreFileName;

    struct Defaults {
        // Values and status change often: they reach the disk this long after the last change.
        int valueSaveDelayMs = 2000;
    };

    DeviceManagerRuntime(EngineHub& hub, const QString& dataDir, IZandor6* host, QObject* parent = nullptr);
    ~DeviceManagerRuntime() override;

    static Defaults& defaults();

    // Reads the store; false when the file was unreadable (it is kept aside and the store starts empty).
    bool load();
    bool save();
    QString storeFile() const { return m_storeFile; }

    DeviceManagerStorage* storage() { return &m_storage; }
    IDeviceManagerCommands* commands();
    IDeviceManagerSyncSignals* syncSignals() { return &m_syncSignals; }

    // An initialised device of the back end: its collection is filled from the store, the
    // manager's signals are acted on and the collection is started. Devices without manager are ignored.
    void attachDevice(IZandorDevice* device);
    // Before the device stops: its collection is stopped and its manager no longer heard.
    void detachDevice(quint64 deviceId);
    // Detaches every device and saves.
    void shutdown();

    // The operations behind the commands, the "dm." service and the managers' signals.
    void changeControlValue(quint64 controlId, const QString& value, const QString& sender);
    bool controlIdsByPath(const QString& path, QList<quint64>& ids) const;
    ComponentList snapshot() const;
    Component* addComponent(const Component& description, const QString& sender);
    bool updateComponent(const Component& description, const QString& sender);
    bool deleteComponent(quint64 id);
    bool addDevice(const Device& description, const QString& sender);
    bool updateDevice(const Device& description, const QString& sender);
    bool deleteDevice(quint64 id);
    Control* addControl(const Control& description, const QString& sender);
    bool updateControl(const Control& description, const QString& sender);
    bool deleteControl(quint64 id);
    bool updateConfig(DMObject::Type type, quint64 id, const QString& config, const QString& sender);
    quint64 addLocation(const QString& name);
    bool renameLocation(quint64 id, const QString& name);
    bool deleteLocation(quint64 id);
    void hardwareValueChanged(quint64 controlId, const QString& value, const QString& sender);
    void hardwareStatusChanged(quint64 deviceId, Device::Status status);

private:
    struct Attached {
        QPointer<IZandorComponentManager> manager;
        QPointer<DeviceCollection> collection;
        QList<QMetaObject::Connection> connections;
    };

    DeviceCollection* collectionOf(quint64 pluginId) const;
    DeviceCollection* collectionOfObject(const DMObject* stored) const;
    void connectManager(quint64 deviceId, Attached& attached);
    void buildDevice(DeviceCollection* collection, const Device& stored);
    void buildControl(DeviceCollection* collection, const Control& stored);
    // Where the back end's own commands go: to the "dm." service, or answered here.
    bool sendLocal(const QString& operation, const QByteArray& bytes);
    void structureChanged();
    void valuesChanged();

    void publishComponentAdded(const Component& stored, const QString& sender);
    void publishComponentUpdated(const Component& stored, const QString& sender);
    void publishDeviceAdded(const Device& stored, const QString& sender);
    void publishDeviceUpdated(const Device& stored, const QString& sender);
    void publishControlAdded(const Control& stored, const QString& sender);
    void publishControlUpdated(const Control& stored, const QString& sender);
    void publishDeleted(DMObject::Type type, quint64 id);
    void publishLocations();

    IZandor6* m_host;
    QString m_storeFile;
    bool m_saveAllowed = true;
    DeviceManagerStorage m_storage;
    IDeviceManagerSyncSignals m_syncSignals;
    std::unique_ptr<DeviceManagerCommands> m_commands;
    DmService* m_service;
    QHash<quint64, Attached> m_attached;
    QTimer m_valueSaveTimer;
};

} // namespace Nortavex
