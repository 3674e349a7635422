#pragma once

#include <QAtomicInt>

#include "zandor/izandor6private.h"

namespace ZandorTest
{

class HostBase;

// The private host interface of a test host. Use-counted: 1 for the host, one more for every
// query; deleted through the event loop when the count reaches 0. Back-end behaviour works on
// the host's tree and devices; a front end answers as the front end's own object does.
class PrivateHost : public IZandor6Private
{
    Q_OBJECT
public:
    explicit PrivateHost(HostBase* host);

    int useCount() const { return m_count.loadAcquire(); }

    void ref() override;
    void deref() override;

    bool enableNode(const QString& fileId, quint64 nodeId, bool enable) override;
    bool enableDevice(quint64 deviceId, bool enable) override;
    bool resetNodeState(const QString& fileId, quint64 nodeId) override;
    void resetAllStates() override;
    void reloadActions(quint64 deviceId) override;
    Nortavex::IDeviceManagerSyncSignals* deviceManagerSyncSignals() override { return nullptr; }
    Nortavex::IDeviceManagerCommands* deviceManagerCommands() override { return nullptr; }
    QSharedPointer<IZandorDevice> device(quint64 id) override;
    QList<QSharedPointer<IZandorDevice>> ccfLearnerDevices() override;
    bool resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event) override;
    bool syncGetControlValue(quint64 controlId, QString& value) override;
    bool syncGetDeviceStatusOfControl(quint64 controlId, Nortavex::Device::Status& status) override;
    Nortavex::DeviceManagerStorage* deviceManagerStorage() override { return nullptr; }

private:
    HostBase* m_host;
    QAtomicInt m_count { 1 };
};

} // namespace ZandorTest
