#include "irremotesplugindevice.h"

#include "irdatabase.h"
#include "shared/settings.h"
#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"

IRRemotesPluginDevice::IRRemotesPluginDevice()
    : m_componentManager(DeviceId)
{
}

IRRemotesPluginDevice::~IRRemotesPluginDevice()
{
    releasePrivateHost();
}

void IRRemotesPluginDevice::releasePrivateHost()
{
    if (m_privateHost)
        m_privateHost->deref();
    m_privateHost = nullptr;
}

QString IRRemotesPluginDevice::name()
{
    return QStringLiteral("IR Devices Plugin");
}

QString IRRemotesPluginDevice::description()
{
    return QStringLiteral("IR Devices Plugin");
}

quint64 IRRemotesPluginDevice::id()
{
    return DeviceId;
}

bool IRRemotesPluginDevice::init(IZandor6* host)
{
    m_host = host;
    releasePrivateHost();
    m_privateHost = host
        ? static_cast<IZandor6Private*>(host->queryInterface(IZandor6Private::interfaceId, nullptr))
        : nullptr;
    if (host)
        IrDatabase::setSettings(qobject_cast<Nortavex::Settings*>(host->settings()));
    m_initialized = true;
    m_componentManager.setHost(host, m_privateHost);
    return true;
}

bool IRRemotesPluginDevice::initialized()
{
    return m_initialized;
}

bool IRRemotesPluginDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> IRRemotesPluginDevice::actions()
{
    return m_actions;
}

IZandorComponentManager* IRRemotesPluginDevice::componentManager()
{
    return &m_componentManager;
}

void IRRemotesPluginDevice::start()
{
    m_running = true;
}

void IRRemotesPluginDevice::stop()
{
    m_running = false;
}

void IRRemotesPluginDevice::deinit()
{
    m_componentManager.setHost(m_host, nullptr);
    releasePrivateHost();
    m_actions.clear();
    m_initialized = false;
}

bool IRRemotesPluginDevice::hasConfig()
{
    return false;
}

QWidget* IRRemotesPluginDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void IRRemotesPluginDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    Q_UNUSED(msgId)
    Q_UNUSED(message)
}
