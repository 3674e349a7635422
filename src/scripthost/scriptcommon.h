#pragma once

#include "script/luaapi.h"

#include <QString>

class IZandor6;

namespace Nortavex
{
class Component;
}

// Helpers shared by the Lua-bound classes of the script plug-ins.
namespace ScriptCommon
{

// Calls method of the Lua object behind reference with the nargs arguments the caller pushed,
// the object first. True: the nresults results are on the stack. False: the stack is as it was
// before the arguments were pushed; a reference that is no longer a table is released (-2).
// Source of the diagnostics: prefix + method.
bool selfCall(lua_State* L, int& reference, const QString& prefix, const char* method, int nargs,
    int nresults, IZandor6* host);

// Releases a registry reference and sets it to -2.
void release(lua_State* L, int& reference);

// Builds a parentless component with its devices and controls from the JSON text a back-end
// script gives; null when the text is not JSON. The caller owns the result.
Nortavex::Component* createFromJSON(const QString& json);

} // namespace ScriptCommon
