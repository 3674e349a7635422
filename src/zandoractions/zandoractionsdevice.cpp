#include "zandoractionsdevice.h"

#include "enabledeviceaction.h"
#include "enablenodeaction.h"
#include "explicitreturnaction.h"
#include "gotoaction.h"
#include "resetallstatesactions.h"
#include "resetnodestateaction.h"
#include "scriptaction.h"
#include "stopprocessingaction.h"
#include "zandor/izandor6.h"

ZandorActionsDevice::ZandorActionsDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

ZandorActionsDevice::~ZandorActionsDevice() = default;

QString ZandorActionsDevice::name()
{
    return tr("Zandor Actions");
}

QString ZandorActionsDevice::description()
{
    return tr("Zandor Core Actions");
}

quint64 ZandorActionsDevice::id()
{
    return DeviceId;
}

bool ZandorActionsDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    m_actions.clear();
    m_actions << QSharedPointer<IZandorAction>(new ScriptAction(host))
              << QSharedPointer<IZandorAction>(new GotoAction(host))
              << QSharedPointer<IZandorAction>(new EnableNodeAction(host, true))
              << QSharedPointer<IZandorAction>(new EnableNodeAction(host, false))
              << QSharedPointer<IZandorAction>(new EnableDeviceAction(host, true))
              << QSharedPointer<IZandorAction>(new EnableDeviceAction(host, false))
              << QSharedPointer<IZandorAction>(new StopProcessingAction)
              << QSharedPointer<IZandorAction>(new ResetNodeStateAction(host))
              << QSharedPointer<IZandorAction>(new ExplicitReturnAction)
              << QSharedPointer<IZandorAction>(new ResetAllStatesActions(host));
    return true;
}

bool ZandorActionsDevice::initialized()
{
    return m_initialized;
}

bool ZandorActionsDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

void* ZandorActionsDevice::queryInterface(const QString& iid, QObject* parent)
{
    if (iid == QLatin1String(IPlainEventMatch::interfaceId))
        return static_cast<IPlainEventMatch*>(this);
    return IZandorDevice::queryInterface(iid, parent);
}

QList<QSharedPointer<IZandorAction>> ZandorActionsDevice::actions()
{
    return m_actions;
}

void ZandorActionsDevice::start()
{
    m_started = true;
}

void ZandorActionsDevice::stop()
{
    m_started = false;
}

void ZandorActionsDevice::deinit()
{
    m_actions.clear();
    m_initialized = false;
}

bool ZandorActionsDevice::hasConfig()
{
    return false;
}

QWidget* ZandorActionsDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void ZandorActionsDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    Q_UNUSED(msgId)
    Q_UNUSED(message)
}
