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
    // Lets the running command finish its work elsewhere. Only from inside triggerCommand on the
    // engine thread: the rest of the run (the command's later siblings, then each enclosing
    // list's) is kept, the command's own result is ignored, and the run returns at once. The
    // token goes to resumeRun once the work is done; 0 means the run cannot wait here (outside a
    // command, a second wait in one command, a host without runs): do the work in place then.
    // RunsFull means that too many runs wait already: the command fails at once, its work not
    // done (the host tells the Log), and the run goes on after it.
    virtual quint64 suspendRun() { return 0; }
    static constexpr quint64 RunsFull = ~quint64(0);
    // From any thread: the rest of the run kept under the token goes on, on the engine thread,
    // exactly as it would have in place. An unknown or already resumed token is ignored.
    virtual void resumeRun(quint64 token) { Q_UNUSED(token) }
};
