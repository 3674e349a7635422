#include "scriptdevice.h"

#include "backendcomponentmanager.h"
#include "scriptaction.h"
#include "scriptcommon.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "script/qtluawrapper.h"
#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"

#include "scripthostlogging.h"
#include <QDebug>

ScriptDevice::ScriptDevice(IZandor6* host, const QString& moduleName, const QString& name,
    const QString& description, quint64 id, bool withComponentManager)
    : m_host(host)
    , m_name(name)
    , m_description(description)
    , m_id(id)
    , m_moduleName(moduleName)
{
    if (withComponentManager)
        m_componentManager = new BackEndComponentManager(id, host);
}

ScriptDevice::~ScriptDevice()
{
    delete m_componentManager;
}

QString ScriptDevice::name()
{
    return m_name;
}

QString ScriptDevice::description()
{
    return m_description;
}

quint64 ScriptDevice::id()
{
    return m_id;
}

bool ScriptDevice::initialized()
{
    return m_initialized;
}

bool ScriptDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> ScriptDevice::actions()
{
    return m_actions;
}

IZandorComponentManager* ScriptDevice::componentManager()
{
    return m_initialized ? m_componentManager : nullptr;
}

bool ScriptDevice::hasConfig()
{
    return false;
}

QWidget* ScriptDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

bool ScriptDevice::init(IZandor6* host)
{
    Q_UNUSED(host)
    m_initialized = true;
    if (!m_host->isBackEnd())
        return false;
    m_registering = true;
    m_registration
        = m_host->registerForLuaEvents([this](lua_State* L, bool opened) { luaEvent(L, opened); }, 200);
    m_registering = false;
    return true;
}

void ScriptDevice::deinit()
{
    if (m_host->isBackEnd()) {
        m_host->unregisterForLuaEvents(m_registration);
        auto lua = m_host->getLua(QStringLiteral("ScriptDevice::deinit"));
        if (lua)
            scriptDeinit(lua->state());
    }
    m_actions.clear();
    m_initialized = false;
}

void ScriptDevice::start()
{
    if (m_host->isBackEnd()) {
        auto lua = m_host->getLua(QStringLiteral("ScriptDevice::start"));
        if (lua)
            scriptStart(lua->state());
    }
    m_startRequested = true;
}

void ScriptDevice::stop()
{
    if (m_host->isBackEnd()) {
        auto lua = m_host->getLua(QStringLiteral("ScriptDevice::stop"));
        if (lua)
            scriptStop(lua->state());
    }
    m_startRequested = false;
}

bool ScriptDevice::selfCall(lua_State* L, const char* method, int nargs, int nresults)
{
    return ScriptCommon::selfCall(
        L, m_objectRef, QStringLiteral("SrciptDevice::selfCall::"), method, nargs, nresults, m_host);
}

void ScriptDevice::scriptStart(lua_State* L)
{
    if (!m_started && m_luaReady)
        m_started = selfCall(L, "start", 0, 0);
}

void ScriptDevice::scriptStop(lua_State* L)
{
    if (!m_started)
        return;
    selfCall(L, "stop", 0, 0);
    m_started = false;
}

void ScriptDevice::luaEvent(lua_State* L, bool opened)
{
    if (!opened) {
        if (m_luaReady)
            scriptDeinit(L);
        return;
    }
    if (m_luaReady)
        return;
    scriptInit(L);
    if (m_registering)
        return;
    auto* core = static_cast<IZandor6Private*>(m_host->queryInterface(IZandor6Private::interfaceId, nullptr));
    if (!core) {
        qCDebug(lcScriptHost) << "ScriptDevice::luaEvent / could not query for private core.";
        return;
    }
    core->reloadActions(m_id);
    core->deref();
}

void ScriptDevice::pushContext(lua_State* L)
{
    lua_newtable(L);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &ScriptDevice::contextSendOutbound, 1);
    lua_setfield(L, -2, "sendOutbound");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &ScriptDevice::contextSaveSettings, 1);
    lua_setfield(L, -2, "saveSettings");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &ScriptDevice::contextLoadSettings, 1);
    lua_setfield(L, -2, "loadSettings");
    luaP_pushString(L, m_name);
    lua_setfield(L, -2, "name");
    luaP_pushString(L, m_description);
    lua_setfield(L, -2, "description");
    lua_pushinteger(L, lua_Integer(qint32(m_id)));
    lua_setfield(L, -2, "id");
}

void ScriptDevice::scriptInit(lua_State* L)
{
    if (m_luaReady) {
        qCDebug(lcScriptHost) << "ScriptDevice::scriptInit / already inited.";
        return;
    }
    const int top = lua_gettop(L);
    const QString source = QStringLiteral("ScriptDevice::scriptInit::") + m_moduleName;
    QString error;
    lua_getglobal(L, "require");
    luaP_pushString(L, m_moduleName);
    if (!luaP_pcall(L, 1, 1, m_host, source, error)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / could not require: ") << error;
        lua_settop(L, top);
        return;
    }
    if (!lua_istable(L, -1)) {
        qCDebug(lcScriptHost) << source
                + QStringLiteral(" / require did not return a table, was this a module?");
        lua_settop(L, top);
        return;
    }
    lua_getfield(L, -1, "new");
    if (!lua_isfunction(L, -1)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / did not find 'new' function on module");
        lua_settop(L, top);
        return;
    }
    pushContext(L);
    if (!luaP_pcall(L, 1, 1, m_host, source, error)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / error while calling new: ") << error;
        lua_settop(L, top);
        return;
    }
    if (!lua_istable(L, -1)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / did not get a table. ") << lua_type(L, -1);
        lua_settop(L, top);
        return;
    }
    m_objectRef = luaP_ref(L, -1);
    m_luaReady = true;
    lua_settop(L, top);

    if (m_componentManager) {
        Nortavex::QtLuaWrapper::pushQObject(L, m_componentManager, false);
        if (selfCall(L, "createComponentManager", 1, 1)) {
            const int reference = luaP_ref(L, -1);
            lua_settop(L, top);
            m_componentManager->setLuaRef(L, reference);
        } else {
            qCDebug(lcScriptHost) << source + QStringLiteral(" / cannot find createComponentManager");
        }
        lua_settop(L, top);
    }

    m_actions.clear();
    if (!selfCall(L, "actions", 0, 1)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / could not get actions");
        lua_settop(L, top);
        return;
    }
    if (!lua_istable(L, -1)) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / actions call did not return table");
        lua_settop(L, top);
        return;
    }
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "subType");
            const int subType = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
            lua_getfield(L, -1, "nodeType");
            const int nodeType = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
            lua_getfield(L, -1, "name");
            const QString name = luaP_toString(L, -1);
            lua_pop(L, 1);
            const int reference = luaP_ref(L, -1);
            m_actions << QSharedPointer<IZandorAction>(
                new ScriptAction(reference, int(qint32(m_id)), subType, name, nodeType, m_host));
        } else {
            qCDebug(lcScriptHost) << "ScriptDevice::scriptInit / action expected, didn't get one.";
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    if (m_startRequested && !m_started)
        scriptStart(L);
}

void ScriptDevice::scriptDeinit(lua_State* L)
{
    if (!m_luaReady) {
        qCDebug(lcScriptHost) << "ScriptDevice::scriptDeinit / already de-inited.";
        return;
    }
    scriptStop(L);
    selfCall(L, "deinit", 0, 0);
    ScriptCommon::release(L, m_objectRef);
    if (m_componentManager)
        m_componentManager->scriptDeinit(L);
    // The action tables belong to this state; none of their references may outlive it.
    for (const auto& action : qAsConst(m_actions))
        static_cast<ScriptAction*>(action.data())->scriptDeinit(L);
    m_luaReady = false;
}

void ScriptDevice::inbound(quint64 id, quint64 msgId, QByteArray message)
{
    auto lua = m_host->getLua(QStringLiteral("ScriptDevice::inbound"));
    if (!lua) {
        qCDebug(lcScriptHost) << "ScriptDevice::inboundMessage / could not get lua state";
        return;
    }
    lua_State* L = lua->state();
    lua_pushnumber(L, lua_Number(id));
    lua_pushnumber(L, lua_Number(msgId));
    luaP_pushByteArray(L, message);
    selfCall(L, "inbound", 3, 0);
}

void ScriptDevice::sendOutbound(qulonglong id, qulonglong msgId, QString message)
{
    emit outbound(id, msgId, message.toUtf8());
}

namespace
{

ScriptDevice* contextDevice(lua_State* L)
{
    return static_cast<ScriptDevice*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Lua's integer conversion (a non-number gives 0), widened with its sign.
quint64 toId(lua_State* L, int index)
{
    return quint64(qint64(lua_tointeger(L, index)));
}

} // namespace

int ScriptDevice::contextSendOutbound(lua_State* L)
{
    ScriptDevice* device = contextDevice(L);
    device->sendOutbound(toId(L, 1), toId(L, 2), luaP_toString(L, 3));
    return 0;
}

int ScriptDevice::contextSaveSettings(lua_State* L)
{
    ScriptDevice* device = contextDevice(L);
    device->m_host->saveSettings(toId(L, 1), luaP_toByteArray(L, 2));
    return 0;
}

int ScriptDevice::contextLoadSettings(lua_State* L)
{
    ScriptDevice* device = contextDevice(L);
    luaP_pushByteArray(L, device->m_host->loadSettings(toId(L, 1)));
    return 1;
}
