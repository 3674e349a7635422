#include "scriptconditional.h"

#include "luachunk.h"
#include "script/ilua.h"
#include "scriptconditionalwidget.h"
#include "shared/action.h"
#include "shared/conditionalnode.h"
#include "zandor/izandor6.h"
#include "zandoractionslogging.h"

ScriptConditional::ScriptConditional(IZandor6* host)
    : CoreAction(host, 53, ConditionKind)
{
}

ScriptConditional::~ScriptConditional() = default;

bool ScriptConditional::testConditional(
    QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    QSharedPointer<Nortavex::Script::ILua> lua
        = m_host ? m_host->getLua(QStringLiteral("ScriptConditional::testConditional")) : nullptr;
    if (!lua || !node) {
        qCDebug(lcZandorActions) << "ScriptConditional::testConditional / could not get lua state.";
        return false;
    }
    if (!runNodeChunk(m_host, *lua, node, node->action()->sValue1(),
            QStringLiteral("Script Conditional / Parse"), QStringLiteral("Script Conditional / PCall")))
        return false;
    lua_State* L = lua->state();
    const bool holds = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_settop(L, 0);
    return holds;
}

QWidget* ScriptConditional::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto conditional = nodeAs<Nortavex::ConditionalNode>(
        node, "ScriptConditional::createUI / Could not cast not to conditional node.");
    if (!conditional)
        return nullptr;
    return new ScriptConditionalWidget(m_host, conditional, parent);
}

QString ScriptConditional::displayName() const
{
    return tr("Scripting");
}
