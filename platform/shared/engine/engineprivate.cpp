#include "shared/engineprivate.h"

#include "shared/devicemanagerruntime.h"
#include "shared/engine.h"
#include "zandor/izandordevice.h"

#include "shared/pluginmanager.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

EnginePrivate::EnginePrivate(Engine* engine)
    : m_engine(engine)
{
}

void EnginePrivate::ref()
{
    m_uses.ref();
}

void EnginePrivate::deref()
{
    if (!m_uses.deref())
        deleteLater();
}

bool EnginePrivate::enableNode(const QString& fileId, quint64 nodeId, bool enable)
{
    return m_engine && m_engine->enableNode(fileId, nodeId, enable);
}

bool EnginePrivate::enableDevice(quint64 deviceId, bool enable)
{
    if (m_engine && m_engine->pluginManager())
        return m_engine->pluginManager()->enableDevice(deviceId, enable);
    qCDebug(lcEngine, "EnginePrivate::enableDevice / not available");
    return false;
}

bool EnginePrivate::resetNodeState(const QString& fileId, quint64 nodeId)
{
    return m_engine && m_engine->resetNodeState(fileId, nodeId);
}

void EnginePrivate::resetAllStates()
{
    if (m_engine)
        m_engine->resetStates(QString());
}

void EnginePrivate::reloadActions(quint64 deviceId)
{
    if (m_engine && m_engine->pluginManager()) {
        m_engine->pluginManager()->reloadActions(deviceId);
        return;
    }
    qCDebug(lcEngine, "EnginePrivate::reloadActions / not available");
}

IDeviceManagerSyncSignals* EnginePrivate::deviceManagerSyncSignals()
{
    return m_engine ? m_engine->deviceManager()->syncSignals() : nullptr;
}

IDeviceManagerCommands* EnginePrivate::deviceManagerCommands()
{
    return m_engine ? m_engine->deviceManager()->commands() : nullptr;
}

QSharedPointer<IZandorDevice> EnginePrivate::device(quint64 id)
{
    if (m_engine && m_engine->pluginManager())
        return m_engine->pluginManager()->device(id, true);
    return QSharedPointer<IZandorDevice>();
}

QList<QSharedPointer<IZandorDevice>> EnginePrivate::ccfLearnerDevices()
{
    QList<QSharedPointer<IZandorDevice>> result;
    if (m_engine && m_engine->pluginManager()) {
        for (const auto& device : m_engine->pluginManager()->devices()) {
            if (device && device->hasCCFLearner() && device->initialized())
                result.append(device);
        }
    }
    return result;
}

bool EnginePrivate::resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Event> event)
{
    return m_engine && m_engine->resumeNode(fileId, nodeId, event);
}

bool EnginePrivate::syncGetControlValue(quint64 controlId, QString& value)
{
    return m_engine && m_engine->deviceManager()->storage()->getControlValue(controlId, value);
}

bool EnginePrivate::syncGetDeviceStatusOfControl(quint64 controlId, Device::Status& status)
{
    return m_engine && m_engine->deviceManager()->storage()->getDeviceStatusOfControl(controlId, status);
}

DeviceManagerStorage* EnginePrivate::deviceManagerStorage()
{
    return m_engine ? m_engine->deviceManager()->storage() : nullptr;
}

quint64 EnginePrivate::suspendRun()
{
    return m_engine ? m_engine->suspendRun() : 0;
}

void EnginePrivate::resumeRun(quint64 token)
{
    if (m_engine)
        m_engine->resumeRun(token);
    else
        qCDebug(lcEngine) << "EnginePrivate::resumeRun / engine gone, run" << token << "dropped";
}

} // namespace Nortavex
