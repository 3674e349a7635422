// A C module as a user would put one in a module directory: require gives a table whose
// `answer` is 42.
#include "script/luaapi.h"

namespace
{
int answer(lua_State* L)
{
    lua_pushinteger(L, 42);
    return 1;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_zandortestcmodule(lua_State* L)
{
    lua_newtable(L);
    lua_pushcfunction(L, answer);
    lua_setfield(L, -2, "answer");
    return 1;
}
