#pragma once
#include "script/luaapi.h"

#include <sys/types.h>

namespace Nortavex
{
namespace Script
{

    // The io library's ways to a file, a device or a command, made so that no read, write, open
    // or close holds a run past its budget: files are opened without blocking, and whatever may
    // keep a caller waiting (pipes, FIFOs, devices, the standard streams) waits in slices between
    // which the budget is looked at; a command started by io.popen is in a process group of its
    // own that a stopped run takes with it. Called by openBoundedLibraries.
    void openBoundedIo(lua_State* L);

    // "/bin/sh -c command" in a process group of its own with the usual signal dispositions; the
    // child's standard input or output is the given descriptor when it is >= 0. The group is
    // registered with the run (RunGuard::addProcessGroup). The pid, or -1 with errno.
    pid_t spawnShell(lua_State* L, const char* command, int childStdin, int childStdout);

    // Waits, looking at the budget every 50 ms, for the descriptor to be ready; false when the
    // run must end (its budget is spent or the program ends). Outside a run it does not wait:
    // false when the descriptor is not ready at once.
    bool waitForDescriptor(lua_State* L, int fd, short events);

} // namespace Script
} // namespace Nortavex
