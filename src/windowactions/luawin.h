#pragma once

struct lua_State;

// The Lua library "win": windows, messages, mouse, screen saver and processes for scripts of the
// back end. Every function is reachable under its lower-camel name and with a capital first letter.
namespace LuaWin
{
// Registers the library as the global "win" (open) or sets that global to nil; empties the stack.
void bind(lua_State* L, bool open);
} // namespace LuaWin
