#pragma once

#include "zandor/izandor6private.h"

#include <QAtomicInt>
#include <QPointer>

namespace Nortavex
{

class Engine;

// The back end's private host: further engine operations for plug-ins, handed out referenced by
// Engine::queryInterface. It starts with one reference (the engine's) and deletes itself later
// when the last one is released; the count is atomic because callers may be on other threads.
// After the engine is gone every operation answers "not available".
class EnginePrivate : public IZandor6Private
{
public:
    explicit EnginePrivate(Engine* engine);

    void ref() override;
    void deref() override;
    int useCount() const { return m_uses.loadAcquire(); }

    bool enableNode(const QString& fileId, quint64 nodeId, bool enable) override;
    bool enableDevice(quint64 deviceId, bool enable) override;
    bool resetNodeState(const QString& fileId, quint64 nodeId) override;
    void resetAllStates() override;
    void reloadActions(quint64 deviceId) override;
    IDeviceManagerSyncSignals* deviceManagerSyncSignals() override;
    IDeviceManagerCommands* deviceManagerCommands() override;
    QSharedPointer<IZandorDevice> device(quint64 id) override;
    QList<QSharedPointer<IZandorDevice>> ccfLearnerDevices() override;
    bool resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Event> event) override;
    bool syncGetControlValue(quint64 controlId, QString& value) override;
    bool syncGetDeviceStatusOfControl(quint64 controlId, Device::Status& status) override;
    DeviceManagerStorage* deviceManagerStorage() override;
    quint64 suspendRun() override;
    void resumeRun(quint64 token) override;

private:
    QPointer<Engine> m_engine;
    QAtomicInt m_uses { 1 };
};

} // namespace Nortavex
