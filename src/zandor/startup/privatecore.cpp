#include "privatecore.h"
#include "frontendcore.h"

#include <QDebug>
#include "zandorlogging.h"

PrivateCore::PrivateCore(FrontEndCore* host)
    : IZandor6Private(nullptr)
    , m_host(host)
{
}

PrivateCore::~PrivateCore() = default;

void* PrivateCore::queryInterface(const QString& iid, QObject* parent)
{
    Q_UNUSED(iid)
    Q_UNUSED(parent)
    return nullptr;
}

void PrivateCore::ref()
{
    ++m_useCount;
}

void PrivateCore::deref()
{
    // Deleted through the event loop, so that a caller still on the stack keeps a valid object.
    if (m_useCount-- == 1)
        deleteLater();
}

bool PrivateCore::enableNode(const QString& fileId, quint64 nodeId, bool enable)
{
    Q_UNUSED(fileId)
    Q_UNUSED(nodeId)
    Q_UNUSED(enable)
    qCDebug(lcFrontEnd) << "PrivateCore::enableNode / not implemented";
    return false;
}

bool PrivateCore::enableDevice(quint64 deviceId, bool enable)
{
    if (enable)
        return m_host->pluginChannel().enableDeviceRequest(deviceId, 1000);
    return m_host->pluginChannel().disableDeviceRequest(deviceId, 1000);
}

bool PrivateCore::resetNodeState(const QString& fileId, quint64 nodeId)
{
    Q_UNUSED(fileId)
    Q_UNUSED(nodeId)
    qCDebug(lcFrontEnd) << "PrivateCore::resetNodeState / not implemented";
    return false;
}

void PrivateCore::resetAllStates()
{
    qCDebug(lcFrontEnd) << "PrivateCore::resetAllStates / not implemented";
}

void PrivateCore::reloadActions(quint64 deviceId)
{
    Q_UNUSED(deviceId)
    qCDebug(lcFrontEnd) << "PrivateCore::reloadActions / not implemented";
}

Nortavex::IDeviceManagerSyncSignals* PrivateCore::deviceManagerSyncSignals()
{
    return &m_host->deviceManagerNotifications();
}

Nortavex::IDeviceManagerCommands* PrivateCore::deviceManagerCommands()
{
    return &m_host->deviceManagerCommands();
}

QSharedPointer<IZandorDevice> PrivateCore::device(quint64 id)
{
    return m_host->pluginManager().device(id, true);
}

QList<QSharedPointer<IZandorDevice>> PrivateCore::ccfLearnerDevices()
{
    QList<QSharedPointer<IZandorDevice>> result;
    const QList<QSharedPointer<IZandorDevice>> devices = m_host->pluginManager().devices();
    for (const QSharedPointer<IZandorDevice>& device : devices) {
        if (device && device->hasCCFLearner() && device->initialized())
            result.append(device);
    }
    return result;
}

bool PrivateCore::resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event)
{
    m_host->coreChannel().resumeNodeRequest(fileId, nodeId, event);
    return true;
}

bool PrivateCore::syncGetControlValue(quint64 controlId, QString& value)
{
    Q_UNUSED(controlId)
    Q_UNUSED(value)
    qCDebug(lcFrontEnd) << "PrivateCore::syncGetControlValue / not implemented";
    return false;
}

bool PrivateCore::syncGetDeviceStatusOfControl(quint64 controlId, Nortavex::Device::Status& status)
{
    Q_UNUSED(controlId)
    Q_UNUSED(status)
    qCDebug(lcFrontEnd) << "PrivateCore::syncGetDeviceStatusOfControl / not implemented";
    return false;
}

Nortavex::DeviceManagerStorage* PrivateCore::deviceManagerStorage()
{
    return nullptr;
}
