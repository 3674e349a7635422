#pragma once

#include "shared/engineservice.h"
#include "shared/luavariable.h"

struct lua_State;

namespace Nortavex
{

class Engine;

// Back end of "lua.": console text and typed code (run under the Lua lock), the variable
// listing for the inspector and the reset of the state. Console output of the engine reaches
// every front end.
class LuaService : public EngineService
{
    Q_OBJECT
public:
    LuaService(Engine& engine, EngineHub& hub, QObject* parent = nullptr);

    void handleRequest(ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override;

    // The children of the variable with this full name ("" or "_G": the globals; names may
    // start with "_G."). Tables come without their children. Empty when the name leads nowhere.
    static QList<LuaVariablePtr> variables(lua_State* L, const QString& parent);

private:
    Engine& m_engine;
};

} // namespace Nortavex
