#include "winactiondevice.h"

#include "genericwinaction.h"
#include "luawin.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/boundedread.h"
#include "shellexecuteaction.h"
#include "waitactionex.h"
#include "windowactions.h"
#include "zandor/izandor6.h"

#include "windowactionslogging.h"
#include <QDataStream>
#include <QDebug>
#include <QMetaEnum>

WinActionDevice::WinActionDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

WinActionDevice::~WinActionDevice() = default;

QString WinActionDevice::name()
{
    return tr("Window Actions");
}

QString WinActionDevice::description()
{
    return tr("Window Manipulation Action");
}

quint64 WinActionDevice::id()
{
    return DeviceId;
}

bool WinActionDevice::init(IZandor6* host)
{
    m_host = host;
    applyAccessibilityLimit(host);
    m_initialized = true;
    m_luaBinderHandle
        = host->registerForLuaEvents([this](lua_State* L, bool open) { luaEvent(L, open); }, 100);
    const QMetaEnum types = QMetaEnum::fromType<GenericWinAction::WinActionType>();
    for (int i = 0; i < types.keyCount(); ++i) {
        auto* action = new GenericWinAction(types.value(i), host);
        connect(
            action, SIGNAL(outbound(quint64, QByteArray)), this, SLOT(onActionOutbound(quint64, QByteArray)));
        m_actions << QSharedPointer<IZandorAction>(action);
    }
    auto* wait = new WaitActionEx(host);
    connect(wait, SIGNAL(outbound(quint64, QByteArray)), this, SLOT(onActionOutbound(quint64, QByteArray)));
    m_actions << QSharedPointer<IZandorAction>(wait);
    m_actions << QSharedPointer<IZandorAction>(new ShellExecuteAction(host));
    return true;
}

bool WinActionDevice::initialized()
{
    return m_initialized;
}

bool WinActionDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> WinActionDevice::actions()
{
    return m_actions;
}

void WinActionDevice::start()
{
    m_running = true;
}

void WinActionDevice::stop()
{
    m_running = false;
}

void WinActionDevice::deinit()
{
    // A front end handed out no binder (-1): there is nothing to take back.
    if (m_host && m_luaBinderHandle > 0)
        m_host->unregisterForLuaEvents(m_luaBinderHandle);
    m_luaBinderHandle = 0;
    m_actions.clear();
    m_initialized = false;
}

bool WinActionDevice::hasConfig()
{
    return false;
}

QWidget* WinActionDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

bool WinActionDevice::setLuaGlobal(
    IZandor6* host, const QString& name, const QString& value, const QString& owner)
{
    auto lua = host ? host->getLua(owner) : QSharedPointer<Nortavex::Script::ILua>();
    if (!lua)
        return false;
    lua_State* L = lua->state();
    luaP_pushString(L, value);
    // A script's metatable on the globals may refuse the name or never end: protected, in budget.
    return luaP_setGlobal(L, name.toLocal8Bit().constData(), host, owner);
}

void WinActionDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    if (msgId == SetLuaGlobal) {
        QDataStream in(message);
        QString name;
        QString value;
        if (!Nortavex::BoundedRead::readValues(in, name, value)) {
            qCWarning(lcWindowActions) << "WinActionDevice::inbound / a Lua global's message does not decode";
            return;
        }
        if (name.isEmpty())
            return;
        if (!setLuaGlobal(m_host, name, value, QStringLiteral("WinActionDevice::inbound / 0xffffffff")))
            qCDebug(lcWindowActions) << "WinActionDevice::inbound / 0xffffffff / could not get lua state";
        return;
    }
    for (const auto& action : qAsConst(m_actions)) {
        auto* winAction = dynamic_cast<IWinAction*>(action.data());
        if (winAction && qint64(action->actionSubType()) == qint64(msgId))
            winAction->inbound(message);
    }
}

void WinActionDevice::onActionOutbound(quint64 msgId, QByteArray message)
{
    emit outbound(id(), msgId, message);
}

void WinActionDevice::luaEvent(lua_State* L, bool open)
{
    LuaWin::bind(L, open);
}
