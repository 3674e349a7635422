#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "shared/device.h"
#include "zandor/iqueryinterface.h"

class IZandorDevice;

namespace Nortavex
{
class DeviceManagerStorage;
class Event;
class IDeviceManagerCommands;
class IDeviceManagerSyncSignals;
} // namespace Nortavex

// Further host operations, reached through IZandor6::queryInterface(interfaceId, ...). The object
// handed out is referenced for the caller; a caller that keeps it only briefly calls deref().
class IZandor6Private : public QObject, public IQueryInterface
{
    Q_OBJECT
public:
    static const QString interfaceId;

    explicit IZandor6Private(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IZandor6Private() override = default;

    virtual bool enableNode(const QString& fileId, quint64 nodeId, bool enable) = 0;
    virtual bool enableDevice(quint64 deviceId, bool enable) = 0;
    virtual bool resetNodeState(const QString& fileId, quint64 nodeId) = 0;
    virtual void resetAllStates() = 0;
    virtual void reloadActions(quint64 deviceId) = 0;
    virtual Nortavex::IDeviceManagerSyncSignals* deviceManagerSyncSignals() = 0;
    virtual Nortavex::IDeviceManagerCommands* deviceManagerCommands() = 0;
    virtual QSharedPointer<IZandorDevice> device(quint64 id) = 0;
    virtual QList<QSharedPointer<IZandorDevice>> ccfLearnerDevices() = 0;
    virtual bool resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event) = 0;
    virtual bool syncGetControlValue(quint64 controlId, QString& value) = 0;
    virtual bool syncGetDeviceStatusOfControl(quint64 controlId, Nortavex::Device::Status& status) = 0;
    // Slots kept so that the table keeps its layout; no module calls them.
    virtual void reserved() { }
    virtual void* reservedPointer() { return nullptr; }
    virtual Nortavex::DeviceManagerStorage* deviceManagerStorage() = 0;
};
