#pragma once

#include "insteoncommand.h"
#include "script/luaapi.h"

class PLM;

// The Lua side of the device profiles: the modem object ("luaPLMMETA") through which a profile
// sends device messages and reports values, and the message object ("LuaInsteonCommand") with
// the library table linkmodem.command.
namespace LuaPLM
{
void registerLuaPLM(lua_State* L);
void registerLuaInsteonCommand(lua_State* L);
void pushLuaPLM(lua_State* L, PLM* plm);
void pushLuaInsteonCommand(lua_State* L, const InsteonCommand& command);
InsteonCommand toInsteonCommand(lua_State* L, int index);
} // namespace LuaPLM
