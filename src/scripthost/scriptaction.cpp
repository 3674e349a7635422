#include "scriptaction.h"

#include "scriptcommon.h"

#include "script/ilua.h"
#include "script/qtluawrapper.h"
#include "shared/commandnode.h"
#include "shared/eventhelpers.h"
#include "zandor/izandor6.h"

#include "scripthostlogging.h"
#include <QDebug>

ScriptAction::ScriptAction(
    int tableRef, int actionType, int subType, const QString& name, int nodeType, IZandor6* host)
    : m_host(host)
    , m_tableRef(tableRef)
    , m_actionType(actionType)
    , m_subType(subType)
    , m_name(name)
    , m_nodeType(nodeType)
{
}

bool ScriptAction::selfCall(lua_State* L, const char* method, int nargs, int nresults)
{
    if (m_tableRef == LUA_NOREF)
        qCDebug(lcScriptHost) << "ScriptAction::selfCall / No Reference";
    return ScriptCommon::selfCall(
        L, m_tableRef, m_name + QStringLiteral("::"), method, nargs, nresults, m_host);
}

IZandorAction::Return ScriptAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    qCDebug(lcScriptHost) << "ScriptAction::triggerCommand";
    auto lua = m_host->getLua(QStringLiteral("ScriptAction::triggerCommand::") + m_name);
    if (!lua)
        return Continue;
    lua_State* L = lua->state();
    Nortavex::QtLuaWrapper::pushQObject(L, node.data(), false);
    Nortavex::EventHelpers::pushEventTable(L, event);
    if (!selfCall(L, "triggerCommand", 2, 1))
        return Continue;
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return Continue;
    }
    // Lua's own integer conversion: a value that is not a number gives 0; other codes pass unchanged.
    const int result = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return static_cast<Return>(result);
}

void ScriptAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int ScriptAction::actionType()
{
    return m_actionType;
}

int ScriptAction::actionSubType()
{
    return m_subType;
}

QString ScriptAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = m_nodeType;
    return m_name;
}

void ScriptAction::scriptDeinit(lua_State* L)
{
    ScriptCommon::release(L, m_tableRef);
}
