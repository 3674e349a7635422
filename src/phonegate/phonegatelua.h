#pragma once

#include <QString>

struct lua_State;
class IZandor6;
class Phonegate;

// The Lua library "phonegate" of the back end: binder for the engine's Lua state, and the
// completion that hands an SMS or call outcome to the script's function.
void phonegateLuaEvent(IZandor6* host, Phonegate* client, lua_State* L, bool open);
void phonegateCallback2(IZandor6* host, int reference, bool ok, const QString& message);
