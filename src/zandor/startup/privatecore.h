#pragma once

#include "zandor/izandor6private.h"

class FrontEndCore;

// The further host operations a plug-in's front-end half may ask for. A front end holds only a
// copy of the node tree and no device-manager store, so several of them are not available here.
// Use-counted: FrontEndCore holds one reference, every query another; at 0 it deletes itself
// through the event loop.
class PrivateCore : public IZandor6Private
{
public:
    explicit PrivateCore(FrontEndCore* host);
    ~PrivateCore() override;

    void* queryInterface(const QString& iid, QObject* parent) override;
    void ref() override;
    void deref() override;
    int useCount() const { return m_useCount; }

    bool enableNode(const QString& fileId, quint64 nodeId, bool enable) override;
    bool enableDevice(quint64 deviceId, bool enable) override;
    bool resetNodeState(const QString& fileId, quint64 nodeId) override;
    void resetAllStates() override;
    void reloadActions(quint64 deviceId) override;
    Nortavex::IDeviceManagerSyncSignals* deviceManagerSyncSignals() override;
    Nortavex::IDeviceManagerCommands* deviceManagerCommands() override;
    QSharedPointer<IZandorDevice> device(quint64 id) override;
    QList<QSharedPointer<IZandorDevice>> ccfLearnerDevices() override;
    bool resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event) override;
    bool syncGetControlValue(quint64 controlId, QString& value) override;
    bool syncGetDeviceStatusOfControl(quint64 controlId, Nortavex::Device::Status& status) override;
    void* reservedPointer() override { return nullptr; }
    Nortavex::DeviceManagerStorage* deviceManagerStorage() override;

private:
    FrontEndCore* m_host;
    int m_useCount = 1;
};
