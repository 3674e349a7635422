#include "zandoractionsdevice.h"

#include "coreaction.h"
#include "devicemanageraction.h"
#include "devicemanagerconditional.h"
#include "emailaction.h"
#include "enabledeviceaction.h"
#include "enablenodeaction.h"
#include "explicitreturnaction.h"
#include "fileexistsaction.h"
#include "gotoaction.h"
#include "httpaction.h"
#include "httphandler.h"
#include "resetallstatesactions.h"
#include "resetnodestateaction.h"
#include "script/ilua.h"
#include "scriptaction.h"
#include "scriptconditional.h"
#include "stopprocessingaction.h"
#include "windowconditionalaction.h"
#include "zandor/izandor6.h"

ZandorActionsDevice::ZandorActionsDevice(QObject* parent)
    : IZandorDevice(parent)
    , m_httpHandler(new Nortavex::HTTPHandler(this))
{
}

ZandorActionsDevice::~ZandorActionsDevice()
{
    unbindNetwork();
}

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
              << QSharedPointer<IZandorAction>(new FileExistsAction(host))
              << QSharedPointer<IZandorAction>(new ExplicitReturnAction)
              << QSharedPointer<IZandorAction>(new ResetAllStatesActions(host))
              << QSharedPointer<IZandorAction>(new EmailAction(host))
              << QSharedPointer<IZandorAction>(new Nortavex::HTTPAction(host, m_httpHandler))
              << QSharedPointer<IZandorAction>(new DeviceManagerAction(host))
              << QSharedPointer<IZandorAction>(new ScriptConditional(host))
              << QSharedPointer<IZandorAction>(new DeviceManagerConditional(host))
              << QSharedPointer<IZandorAction>(new WindowConditionalAction(13, host, nullptr))
              << QSharedPointer<IZandorAction>(new WindowConditionalAction(16, host, nullptr))
              << QSharedPointer<IZandorAction>(new WindowConditionalAction(17, host, nullptr));
    if (host && host->isBackEnd() && m_luaHandle < 0)
        m_luaHandle
            = host->registerForLuaEvents([this](lua_State* L, bool opened) { bindNetwork(L, opened); }, 100);
    return true;
}

void ZandorActionsDevice::bindNetwork(lua_State* L, bool opened)
{
    if (m_network)
        m_network->device = nullptr;
    m_network.reset();
    if (opened) {
        m_network.reset(new Nortavex::NetworkSession(this));
        Nortavex::NetworkLibrary::open(L, m_network);
    } else {
        Nortavex::NetworkLibrary::close(L);
    }
}

void ZandorActionsDevice::unbindNetwork()
{
    if (m_luaHandle >= 0 && m_host)
        m_host->unregisterForLuaEvents(m_luaHandle);
    m_luaHandle = -1;
    if (!m_network)
        return;
    m_network->device = nullptr;
    m_network.reset();
    // Unregistering does not call the binder: the global goes here.
    if (QSharedPointer<Nortavex::Script::ILua> lua
        = m_host ? m_host->getLua(QStringLiteral("ZandorActionsDevice::unbindNetwork")) : nullptr)
        Nortavex::NetworkLibrary::close(lua->state());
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
    unbindNetwork();
    for (const auto& action : qAsConst(m_actions))
        if (auto* core = dynamic_cast<CoreAction*>(action.data()))
            core->drop();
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
