#pragma once
#include "script/luaapi.h"

#include <QByteArray>
#include <QString>

class IZandor6;

// Lua helpers shared by the engine and the plug-ins. Declared at global scope so plug-ins call them
// unqualified; also reachable as Nortavex::Script::luaP_*.

struct luaP_Const {
    const char* name;
    int value;
};

// Protected call of the function below nargs arguments. True: function and arguments are replaced by
// exactly nresults results (missing ones nil). False: error holds the message (with a traceback) and
// exactly one value, the error value, is left in their place.
bool luaP_pcall(lua_State* L, int nargs, int nresults, IZandor6* host, const QString& source, QString& error);

// Calls from C++ into a state that a script may have prepared: a write can run a script's
// __newindex and a read its __index, either may raise an error or never end. Each runs as
// lua_setglobal, lua_setfield and lua_getfield would, but in a protected call within the run
// budget (nested in the current run, if any). A failure gives a Log row "source / message" when
// there is a host (and a diagnostic always) and false.
// Pop the value on the stack top into global name / into field key of the table at index.
bool luaP_setGlobal(lua_State* L, const char* name, IZandor6* host, const QString& source);
bool luaP_setField(lua_State* L, int index, const char* key, IZandor6* host, const QString& source);
// Push global name / field key of the value at index; nil on failure.
bool luaP_getGlobal(lua_State* L, const char* name, IZandor6* host, const QString& source);
bool luaP_getField(lua_State* L, int index, const char* key, IZandor6* host, const QString& source);

// Registry reference to a copy of the value at idx; stack unchanged; LUA_NOREF (-2) for none or nil.
int luaP_ref(lua_State* L, int idx);

// Text of a string or number (UTF-8); other values give "" or def. The stack value is not converted.
QString luaP_toString(lua_State* L, int idx);
QString luaP_toString(lua_State* L, int idx, const QString& def);
void luaP_pushString(lua_State* L, const QString& text);

// Bytes of a string value, zero bytes included; other values give an empty array or def.
QByteArray luaP_toByteArray(lua_State* L, int idx);
QByteArray luaP_toByteArray(lua_State* L, int idx, const QByteArray& def);
void luaP_pushByteArray(lua_State* L, const QByteArray& bytes);

// Fills constants (list ends with {nullptr, 0}). Null name: into the table on the stack top. With a name:
// into a new table stored as field name of the table on the stack top. The stack is left as found.
void luaP_register_constants(lua_State* L, const char* name, const luaP_Const* list);
void luaP_register_constants(lua_State* L, const luaP_Const* list);

// Metatable registered under typeName, __index set to itself, methods in it; left on the stack.
void luaP_registerMetaData(lua_State* L, const char* typeName, const luaL_Reg* methods);

// Checks the call's arguments against a rule of one letter per argument:
// n number, N number or nil, s string, S string or nil, b number or boolean, f function,
// F function or nil, c name of a global function. Raises a Lua error (does not return) on a mismatch.
bool luaP_checkArguments(lua_State* L, const char* rule);

namespace Nortavex
{
namespace Script
{
    using ::luaP_checkArguments;
    using ::luaP_Const;
    using ::luaP_getField;
    using ::luaP_getGlobal;
    using ::luaP_pcall;
    using ::luaP_pushByteArray;
    using ::luaP_pushString;
    using ::luaP_ref;
    using ::luaP_register_constants;
    using ::luaP_registerMetaData;
    using ::luaP_setField;
    using ::luaP_setGlobal;
    using ::luaP_toByteArray;
    using ::luaP_toString;
} // namespace Script
} // namespace Nortavex
