#include "scriptaction.h"

#include "script/chunkcache.h"
#include "script/ilua.h"
#include "script/luaapi.h"
#include "scriptactionframe.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "zandor/izandor6.h"

#include "zandoractionslogging.h"
#include <QDebug>

ScriptAction::ScriptAction(IZandor6* host)
    : CoreAction(host, 34)
{
}

ScriptAction::~ScriptAction() = default;

IZandorAction::Return ScriptAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    // The holder stays taken until the end, so the chosen node runs under the same Lua lock.
    QSharedPointer<Nortavex::Script::ILua> lua
        = m_host ? m_host->getLua(QStringLiteral("ScriptAction::triggerCommand")) : nullptr;
    if (!lua || !node) {
        qCDebug(lcZandorActions) << "ScriptAction::triggerCommand / could not get lua state.";
        return Continue;
    }
    Nortavex::Action* action = node->action();
    const QString chunkName = node->name();
    QString error;
    // Compiled once per text and kept with the node until it changes or goes.
    if (!Nortavex::Script::ChunkCache::load(*lua, node.data(), action->sValue1(), chunkName, error)) {
        m_host->log(IZandor6::Error, QStringLiteral("Script Action - Parse"), error, node);
        return Continue;
    }
    if (!lua->pcall(0, 1, chunkName, error)) {
        m_host->log(IZandor6::Error, QStringLiteral("Script Action - PCall"), error, node);
        return Continue;
    }
    lua_State* L = lua->state();
    if (lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TBOOLEAN) {
        const bool yes = lua_toboolean(L, -1);
        bool found = false;
        if (yes)
            m_host->triggerNode(action->fileGUID1(), action->lValue1(), event, &found);
        else
            m_host->triggerNode(action->fileGUID2(), action->lValue2(), event, &found);
        if (!found)
            m_host->log(IZandor6::Error, QStringLiteral("Zandor Actions / Script"),
                yes ? QStringLiteral("Could not find 'true' node.")
                    : QStringLiteral("Could not find 'false' node."),
                node);
    }
    lua_settop(L, 0);
    return Continue;
}

QWidget* ScriptAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    if (!node || node->nodeType() != Nortavex::BaseNode::CommandNodeType) {
        qCDebug(lcZandorActions) << "ScriptAction::createUI / not a command node.";
        return nullptr;
    }
    return new ScriptActionFrame(m_host, node.staticCast<Nortavex::CommandNode>(), parent);
}

QString ScriptAction::displayName() const
{
    return tr("Scripting");
}
