#pragma once

// Runs a chunk in the real engine's Lua state and gives back its error text ("error: ..."), or the
// values it returns joined by "," (nil, true and false spelt out).

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/engine.h"

#include <QStringList>

inline QString runLuaChunk(Nortavex::Engine& engine, const QString& code)
{
    auto holder = engine.getLua(QStringLiteral("test"));
    lua_State* L = holder->state();
    lua_settop(L, 0);
    if (luaL_dostring(L, code.toUtf8().constData()) != 0) {
        const QString error = luaP_toString(L, -1);
        lua_settop(L, 0);
        return QStringLiteral("error: ") + error;
    }
    QStringList values;
    for (int i = 1; i <= lua_gettop(L); ++i)
        values << (lua_isnil(L, i) ? QStringLiteral("nil")
                : lua_isboolean(L, i)
                ? (lua_toboolean(L, i) ? QStringLiteral("true") : QStringLiteral("false"))
                : luaP_toString(L, i));
    lua_settop(L, 0);
    return values.join(QLatin1Char(','));
}
