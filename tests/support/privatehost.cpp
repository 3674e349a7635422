#include "privatehost.h"

#include <QDebug>

#include "hostbase.h"
#include "zandor/izandordevice.h"

namespace ZandorTest
{

PrivateHost::PrivateHost(HostBase* host)
    : m_host(host)
{
}

void PrivateHost::ref()
{
    m_count.ref();
}

void PrivateHost::deref()
{
    if (!m_count.deref())
        deleteLater();
}

bool PrivateHost::enableNode(const QString& fileId, quint64 nodeId, bool enable)
{
    if (!m_host->isBackEnd()) {
        qDebug("PrivateCore::enableNode / not implemented");
        return false;
    }
    Nortavex::BaseNodePtr node = m_host->tree()->find(fileId, nodeId);
    if (!node)
        return false;
    node->setEnabled(enable);
    return true;
}

bool PrivateHost::enableDevice(quint64 deviceId, bool enable)
{
    return m_host->enableDevice(deviceId, enable);
}

bool PrivateHost::resetNodeState(const QString& fileId, quint64 nodeId)
{
    if (!m_host->isBackEnd()) {
        qDebug("PrivateCore::resetNodeState / not implemented");
        return false;
    }
    // The test back end runs nodes without state counters: there is nothing to reset.
    return !m_host->tree()->find(fileId, nodeId).isNull();
}

void PrivateHost::resetAllStates()
{
    if (!m_host->isBackEnd())
        qDebug("PrivateCore::resetAllStates / not implemented");
}

void PrivateHost::reloadActions(quint64 deviceId)
{
    Q_UNUSED(deviceId)
    if (!m_host->isBackEnd()) {
        qDebug("PrivateCore::reloadActions / not implemented");
        return;
    }
    m_host->reloadActions();
}

QSharedPointer<IZandorDevice> PrivateHost::device(quint64 id)
{
    return m_host->device(id, true);
}

QList<QSharedPointer<IZandorDevice>> PrivateHost::ccfLearnerDevices()
{
    QList<QSharedPointer<IZandorDevice>> result;
    const QList<QSharedPointer<IZandorDevice>> devices = m_host->devices();
    for (const auto& device : devices) {
        if (device->hasCCFLearner() && device->initialized())
            result.append(device);
    }
    return result;
}

bool PrivateHost::resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event)
{
    return m_host->resumeNode(fileId, nodeId, event);
}

bool PrivateHost::syncGetControlValue(quint64 controlId, QString& value)
{
    Q_UNUSED(controlId)
    Q_UNUSED(value)
    qDebug("PrivateCore::syncGetControlValue / not implemented");
    return false;
}

bool PrivateHost::syncGetDeviceStatusOfControl(quint64 controlId, Nortavex::Device::Status& status)
{
    Q_UNUSED(controlId)
    Q_UNUSED(status)
    qDebug("PrivateCore::syncGetDeviceStatusOfControl / not implemented");
    return false;
}

} // namespace ZandorTest
