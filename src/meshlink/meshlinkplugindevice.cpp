#include "meshlinkplugindevice.h"

#include "channelids.h"
#include "controllerfactory.h"
#include "controllerfactorybackend.h"
#include "meshlinkcomponentmanager.h"
#include "zandor/izandor6.h"

using namespace MeshlinkChannel;

MeshlinkPluginDevice::MeshlinkPluginDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

MeshlinkPluginDevice::~MeshlinkPluginDevice()
{
    // The binder lives in this library, which may go with the device: never leave it behind.
    releaseLuaBinder();
    delete m_componentManager;
}

QString MeshlinkPluginDevice::name()
{
    return tr("Z-Wave Plugin");
}

QString MeshlinkPluginDevice::description()
{
    return tr("Z-Wave Plugin");
}

quint64 MeshlinkPluginDevice::id()
{
    return DeviceId;
}

bool MeshlinkPluginDevice::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    if (host->isBackEnd()) {
        if (!m_luaBinderHandle) {
            m_luaRegistrar = host;
            m_luaBinderHandle
                = host->registerForLuaEvents([this](lua_State* L, bool open) { bindLua(L, open); }, 100);
        }
        if (!m_controllerFactoryBackend) {
            m_controllerFactoryBackend = new ControllerFactoryBackend(DeviceId, this);
            connect(m_controllerFactoryBackend, &ControllerFactoryBackend::outbound, this,
                &IZandorDevice::outbound);
            m_controllerFactoryBackend->sendAvailablePorts();
        }
    } else if (!m_controllerFactory) {
        m_controllerFactory = new ControllerFactory(DeviceId, this);
        connect(m_controllerFactory, &ControllerFactory::outbound, this, &IZandorDevice::outbound);
        m_controllerFactory->requestAvailablePorts();
    }
    if (!m_componentManager)
        m_componentManager
            = new MeshlinkComponentManager(host, m_controllerFactory, m_controllerFactoryBackend, DeviceId);
    return true;
}

bool MeshlinkPluginDevice::initialized()
{
    return m_initialized;
}

bool MeshlinkPluginDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> MeshlinkPluginDevice::actions()
{
    return m_actions;
}

IZandorComponentManager* MeshlinkPluginDevice::componentManager()
{
    return m_componentManager;
}

void MeshlinkPluginDevice::start()
{
    m_started = true;
}

void MeshlinkPluginDevice::stop()
{
    m_started = false;
}

void MeshlinkPluginDevice::deinit()
{
    if (m_componentManager) {
        m_componentManager->deleteLater();
        m_componentManager = nullptr;
    }
    if (m_controllerFactory) {
        m_controllerFactory->deleteLater();
        m_controllerFactory = nullptr;
    }
    if (m_controllerFactoryBackend) {
        m_controllerFactoryBackend->deleteLater();
        m_controllerFactoryBackend = nullptr;
    }
    releaseLuaBinder();
    m_actions.clear();
    m_initialized = false;
    m_host = nullptr;
}

void MeshlinkPluginDevice::releaseLuaBinder()
{
    if (m_luaBinderHandle && m_luaRegistrar)
        m_luaRegistrar->unregisterForLuaEvents(m_luaBinderHandle);
    m_luaBinderHandle = 0;
    m_luaRegistrar = nullptr;
}

bool MeshlinkPluginDevice::hasConfig()
{
    return false;
}

QWidget* MeshlinkPluginDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void MeshlinkPluginDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    if (!m_host) {
        // Not ready yet: hand the message back so the other side sends it again later.
        QByteArray reply;
        appendId(reply, msgId);
        reply += message;
        emit outbound(deviceId, Bounce, reply);
        return;
    }
    if (msgId < FirstMessageId || msgId > LastMessageId)
        return;
    if (m_controllerFactoryBackend)
        m_controllerFactoryBackend->inbound(msgId, message);
    else if (m_controllerFactory)
        m_controllerFactory->inbound(msgId, message);
}
