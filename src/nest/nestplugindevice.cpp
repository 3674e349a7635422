#include "nestplugindevice.h"

#include "nest.h"
#include "nestcomponentmanagerbe.h"
#include "nestcomponentmanagerfe.h"
#include "shared/settings.h"
#include "zandor/izandor6.h"
#include "zandor/izandoraction.h"

#include <QCoreApplication>

NestPluginDevice::NestPluginDevice(bool isBackEnd, QObject* parent)
    : IZandorDevice(parent)
    , m_manager(isBackEnd ? static_cast<IZandorComponentManager*>(new NestComponentManagerBE(DeviceId, this))
                          : new NestComponentManagerFE(DeviceId, this))
{
}

NestPluginDevice::~NestPluginDevice() = default;

QString NestPluginDevice::name()
{
    return tr("Nest Plugin");
}

QString NestPluginDevice::description()
{
    return tr("Works with Nest");
}

quint64 NestPluginDevice::id()
{
    return DeviceId;
}

bool NestPluginDevice::init(IZandor6* host)
{
    m_host = host;
    // The service's hosts and the client's identity come with the installation.
    auto* settings = host ? qobject_cast<Nortavex::Settings*>(host->settings()) : nullptr;
    const QString appDir = settings ? settings->applicationDir() : QCoreApplication::applicationDirPath();
    Nortavex::Nest::setEndpoints(Nortavex::Nest::installationEndpoints(appDir));
    m_initialized = true;
    return true;
}

bool NestPluginDevice::initialized()
{
    return m_initialized;
}

bool NestPluginDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> NestPluginDevice::actions()
{
    return m_actions;
}

IZandorComponentManager* NestPluginDevice::componentManager()
{
    return m_manager;
}

void NestPluginDevice::start()
{
    m_running = true;
}

void NestPluginDevice::stop()
{
    m_running = false;
}

void NestPluginDevice::deinit()
{
    m_actions.clear();
    m_initialized = false;
}

bool NestPluginDevice::hasConfig()
{
    return false;
}

QWidget* NestPluginDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void* NestPluginDevice::queryInterface(const QString& iid, QObject* parent)
{
    Q_UNUSED(iid)
    Q_UNUSED(parent)
    return nullptr;
}

void NestPluginDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    Q_UNUSED(msgId)
    Q_UNUSED(message)
}
