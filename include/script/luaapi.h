#pragma once
// The one system Lua 5.1, with C linkage for C++ callers.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
