#pragma once
#include "script/luaapi.h"

#include <QStringList>

#include <cstddef>

namespace Nortavex
{
namespace Script
{

    // The standard library as the engine's scripts get it, after luaL_openlibs: whatever a script
    // calls ends within its run's time budget (RunGuard), and no script code runs where the
    // budget cannot reach it (finalizers, which Lua runs with hooks off).
    //
    // - string.find/match/gmatch/gsub/rep: see luapatterns.h.
    // - table.sort checks the budget as it compares (an order function that is not one gives
    //   some order instead of an error).
    // - loadstring, load, loadfile and dofile check it while they compile; they, require and
    //   loadBounded compile source text only: a binary chunk (Lua 5.1's loader does not verify
    //   one) is refused with an error.
    // - os.execute ends the command (its whole process group) when the run ends.
    // - newproxy's finalizers (__gc of the metatable a script gets) are queued when Lua
    //   collects the proxy and run as ordinary calls, with the hook, after collectgarbage and
    //   at the end of each run (runPendingFinalizers); __index, __newindex, __len, __tostring
    //   and __call of that metatable work as usual, other events not.
    // - package.loadlib and require's C searchers load shared libraries from the module
    //   directories only (setModuleDirectories; none before it is called), as their real paths
    //   tell: any other library would run its code inside the engine.
    // - The debug library keeps only traceback, and the metatables of host objects (userdata)
    //   are read-only to scripts: getmetatable, and an __index that is the metatable itself,
    //   give a read-only view, so no script sets a finalizer that Lua would run without hooks.
    void openBoundedLibraries(lua_State* L);

    // The directories C modules may be loaded from.
    void setModuleDirectories(lua_State* L, const QStringList& directories);

    // Compiles the text as lua_load does, the run's budget checked as the parser goes (in a run
    // of its own when none is under way). 0 or Lua's error status, as lua_load.
    int loadBounded(lua_State* L, const char* text, std::size_t length, const char* chunkName);

    // The file compiled as loadfile does (a FIFO or device read within the budget, a first line
    // starting with '#' skipped, a binary chunk refused), for states with or without the bounded
    // libraries. 0 or Lua's error status, with the function or the message on the stack.
    int loadFileBounded(lua_State* L, const char* fileName);

    // Runs the finalizers of proxies collected since the last call, each in a protected call.
    void runPendingFinalizers(lua_State* L);

    // Gives the metatables registered by name since the last call (a C module loaded, a binder
    // run) their read-only view; `require` calls it after each module it loads.
    void protectHostMetatables(lua_State* L);

} // namespace Script
} // namespace Nortavex
