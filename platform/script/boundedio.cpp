#include "boundedio.h"
#include "script/runguard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Everything here may end in a Lua error (a long jump): no object with a destructor lives across
// a call that can raise one. The functions stdio calls back (read, write, seek, close of a
// stream) never raise one: they answer an error, and the run ends at its next check.

namespace Nortavex
{
namespace Script
{

    namespace
    {
        // Longest wait between two looks at the run's budget.
        constexpr int SliceMs = 50;

        void pause(long nanoseconds)
        {
            timespec t { 0, nanoseconds };
            ::nanosleep(&t, nullptr);
        }

        // A descriptor that may keep its reader or writer waiting, and the shell of a command
        // when it is a command's pipe.
        struct Stream {
            lua_State* L;
            int fd;
            quint64 child; // RunGuard's handle of the command's shell, 0 for none
            bool owned; // by the stream: freed as it closes
        };

        ssize_t streamRead(void* cookie, char* buffer, size_t size)
        {
            auto* stream = static_cast<Stream*>(cookie);
            for (;;) {
                // Waiting first: a FIFO without a writer yet waits as a blocking open would.
                if (!waitForDescriptor(stream->L, stream->fd, POLLIN)) {
                    errno = ETIMEDOUT;
                    return -1;
                }
                const ssize_t n = ::read(stream->fd, buffer, size);
                if (n >= 0)
                    return n;
                if (errno != EAGAIN && errno != EINTR)
                    return -1;
            }
        }

        // stdio takes anything short of the whole as an error: all of it, or 0.
        ssize_t streamWrite(void* cookie, const char* buffer, size_t size)
        {
            auto* stream = static_cast<Stream*>(cookie);
            size_t done = 0;
            while (done < size) {
                if (!waitForDescriptor(stream->L, stream->fd, POLLOUT)) {
                    errno = ETIMEDOUT;
                    return 0;
                }
                const ssize_t n = ::write(stream->fd, buffer + done, size - done);
                if (n > 0)
                    done += size_t(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return 0;
            }
            return ssize_t(size);
        }

        int streamSeek(void* cookie, off64_t* offset, int whence)
        {
            auto* stream = static_cast<Stream*>(cookie);
            const off64_t at = ::lseek64(stream->fd, *offset, whence);
            if (at < 0)
                return -1;
            *offset = at;
            return 0;
        }

        // A command's shell is waited for, as pclose does, as long as the run may wait; a run
        // that must end kills its group; outside a run (a file collected later, or as the state
        // closes) it is left to the watchdog, which reaps it as soon as it ends.
        int streamClose(void* cookie)
        {
            auto* stream = static_cast<Stream*>(cookie);
            const int result = ::close(stream->fd);
            const quint64 child = stream->child;
            lua_State* L = stream->L;
            if (stream->owned)
                delete stream;
            if (child == 0)
                return result;
            long wait = 100 * 1000;
            while (!RunGuard::childEnded(child) && RunGuard::inRun(L)) {
                if (RunGuard::due(L)) {
                    RunGuard::killChild(child);
                    break;
                }
                pause(wait);
                if (wait < 10 * 1000 * 1000)
                    wait *= 2;
            }
            RunGuard::releaseChild(child);
            return result;
        }

        const cookie_io_functions_t streamFunctions { streamRead, streamWrite, streamSeek, streamClose };

        FILE* openStream(lua_State* L, int fd, quint64 child, const char* mode)
        {
            auto* stream = new Stream { L, fd, child, true };
            FILE* file = ::fopencookie(stream, mode, streamFunctions);
            if (!file)
                delete stream;
            return file;
        }

        // open(2) flags of an fopen mode; -1 for a mode fopen would refuse.
        int flagsOf(const char* mode)
        {
            int flags = 0;
            switch (mode[0]) {
            case 'r':
                flags = O_RDONLY;
                break;
            case 'w':
                flags = O_WRONLY | O_CREAT | O_TRUNC;
                break;
            case 'a':
                flags = O_WRONLY | O_CREAT | O_APPEND;
                break;
            default:
                return -1;
            }
            for (const char* c = mode + 1; *c; ++c) {
                if (*c == '+')
                    flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
                else if (*c != 'b')
                    return -1;
            }
            return flags;
        }

        // The file at path as fopen(path, mode) would give it, opened without waiting: a regular
        // file (or a directory) as it is, anything else (FIFO, device, socket) as a stream that
        // waits within the budget. A FIFO without a reader is tried again until the run ends.
        // Null with errno on failure.
        FILE* openFile(lua_State* L, const char* path, const char* mode)
        {
            const int flags = flagsOf(mode);
            if (flags < 0) {
                errno = EINVAL;
                return nullptr;
            }
            int fd = -1;
            for (;;) {
                fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
                if (fd >= 0 || (errno != EINTR && errno != ENXIO))
                    break;
                if (errno == ENXIO) {
                    if (RunGuard::due(L) || !RunGuard::inRun(L)) {
                        errno = ENXIO;
                        return nullptr;
                    }
                    pause(SliceMs * 1000 * 1000 / 5);
                }
            }
            if (fd < 0)
                return nullptr;
            struct stat info;
            FILE* file = nullptr;
            if (::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                file = ::fdopen(fd, mode);
            } else {
                file = openStream(L, fd, 0, mode);
            }
            if (!file) {
                const int error = errno;
                ::close(fd);
                errno = error;
            }
            return file;
        }

        // nil, "path: message", errno: as the io library answers a failure.
        int failure(lua_State* L, const char* path)
        {
            const int error = errno;
            lua_pushnil(L);
            lua_pushfstring(L, "%s: %s", path, std::strerror(error));
            lua_pushinteger(L, error);
            return 3;
        }

        // The io library's own file object at index (made by its own functions on /dev/null)
        // now holds file instead.
        void putFile(lua_State* L, int index, FILE* file)
        {
            auto* slot = static_cast<FILE**>(luaL_checkudata(L, index, LUA_FILEHANDLE));
            if (*slot)
                std::fclose(*slot);
            *slot = file;
        }

        // Calls the library's own function (upvalue 1) with /dev/null and mode in place of the
        // caller's file; its results replace nothing on the stack (pushed on top).
        void callOriginal(lua_State* L, const char* mode, int results)
        {
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_pushliteral(L, "/dev/null");
            if (mode)
                lua_pushstring(L, mode);
            lua_call(L, mode ? 2 : 1, results);
        }

        int openFunction(lua_State* L)
        {
            const char* path = luaL_checkstring(L, 1);
            const char* mode = luaL_optstring(L, 2, "r");
            // The library's own object first: should making it fail, nothing is left open.
            callOriginal(L, "r", 1);
            if (lua_isnil(L, -1))
                return failure(L, "/dev/null");
            FILE* file = openFile(L, path, mode);
            if (!file)
                return failure(L, path);
            putFile(L, -1, file);
            return 1;
        }

        int linesFunction(lua_State* L)
        {
            if (lua_isnoneornil(L, 1)) {
                lua_pushvalue(L, lua_upvalueindex(1));
                lua_call(L, 0, 1);
                return 1;
            }
            const char* path = luaL_checkstring(L, 1);
            callOriginal(L, nullptr, 1);
            FILE* file = openFile(L, path, "r");
            if (!file) {
                const int error = errno;
                return luaL_argerror(L, 1, lua_pushfstring(L, "%s: %s", path, std::strerror(error)));
            }
            // The iterator keeps its file as its first upvalue.
            lua_getupvalue(L, -1, 1);
            putFile(L, -1, file);
            lua_pop(L, 1);
            return 1;
        }

        // io.input and io.output: a name opens that file as the default.
        int defaultFileFunction(lua_State* L, const char* mode)
        {
            if (lua_type(L, 1) != LUA_TSTRING) {
                const int count = lua_gettop(L);
                lua_pushvalue(L, lua_upvalueindex(1));
                lua_insert(L, 1);
                lua_call(L, count, 1);
                return 1;
            }
            const char* path = lua_tostring(L, 1);
            FILE* file = openFile(L, path, mode);
            if (!file) {
                const int error = errno;
                return luaL_argerror(L, 1, lua_pushfstring(L, "%s: %s", path, std::strerror(error)));
            }
            // Should the library fail to make its object, the file stays open until the end:
            // only a failing allocation gets here.
            callOriginal(L, mode, 1);
            putFile(L, -1, file);
            return 1;
        }

        int inputFunction(lua_State* L)
        {
            return defaultFileFunction(L, "r");
        }

        int outputFunction(lua_State* L)
        {
            return defaultFileFunction(L, "w");
        }

        int popenFunction(lua_State* L)
        {
            const char* command = luaL_checkstring(L, 1);
            const char* mode = luaL_optstring(L, 2, "r");
            const bool reading = mode[0] == 'r';
            if ((mode[0] != 'r' && mode[0] != 'w') || (mode[1] && std::strcmp(mode + 1, "b") != 0)) {
                errno = EINVAL;
                return failure(L, command);
            }
            callOriginal(L, "r", 1);
            if (lua_isnil(L, -1))
                return failure(L, "/dev/null");
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return failure(L, command);
            const int ours = reading ? ends[0] : ends[1];
            const int theirs = reading ? ends[1] : ends[0];
            const pid_t child = spawnShell(L, command, reading ? -1 : theirs, reading ? theirs : -1);
            const int error = errno;
            ::close(theirs);
            if (child < 0) {
                ::close(ours);
                errno = error;
                return failure(L, command);
            }
            ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);
            // Watched from now on: reaped as soon as it ends, even while its pipe stays open.
            const quint64 watched = RunGuard::watchChild(child);
            FILE* file = openStream(L, ours, watched, reading ? "r" : "w");
            if (!file) {
                ::close(ours);
                RunGuard::killChild(watched);
                RunGuard::releaseChild(watched);
                return failure(L, command);
            }
            putFile(L, -1, file);
            return 1;
        }

        // The standard streams' own FILE pointers, put back and ours closed when the state
        // closes (the library never closes a standard stream itself).
        // Kept in Lua's memory, where the state's owner finds them as long as the state lives.
        struct StandardStreams {
            FILE** handles[3];
            FILE* originals[3];
            FILE* ours[3];
            Stream streams[3];
        };
        const char standardKey[] = "Nortavex.Script.standardStreams";

        int closeStandard(lua_State* L)
        {
            auto* streams = static_cast<StandardStreams*>(lua_touserdata(L, 1));
            for (int i = 0; i < 3; ++i) {
                if (!streams->ours[i])
                    continue;
                // Lua frees no memory before every finalizer has run: the slot is still there.
                *streams->handles[i] = streams->originals[i];
                std::fclose(streams->ours[i]);
                streams->ours[i] = nullptr;
            }
            return 0;
        }

        // The standard stream in the library's table under name reads or writes through a copy of
        // its descriptor that waits within the budget, as any other stream.
        void wrapStandard(lua_State* L, int io, StandardStreams* streams, int fd, const char* name,
            const char* mode, int buffering)
        {
            lua_getfield(L, io, name);
            auto* slot = static_cast<FILE**>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            const int copy = slot && *slot ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
            if (copy < 0)
                return;
            streams->streams[fd] = Stream { L, copy, 0, false };
            FILE* file = ::fopencookie(&streams->streams[fd], mode, streamFunctions);
            if (!file) {
                ::close(copy);
                return;
            }
            std::setvbuf(file, nullptr, buffering, 0);
            streams->handles[fd] = slot;
            streams->originals[fd] = *slot;
            streams->ours[fd] = file;
            // The C library's own stream stays as it is: the program uses it too.
            *slot = file;
        }

        // A file function (upvalue 1) whose wait the budget cut short ends the run there, rather
        // than handing the script a failure it could go on from.
        int checkedCall(lua_State* L)
        {
            const int count = lua_gettop(L);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            // The lines iterator raises the failure of its read itself.
            const int status = lua_pcall(L, count, LUA_MULTRET, 0);
            RunGuard::check(L);
            if (status != 0)
                return lua_error(L);
            return lua_gettop(L);
        }

        // lines (upvalue 1) gives an iterator that is checked the same way.
        int checkedLines(lua_State* L)
        {
            const int count = lua_gettop(L);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, count, 1);
            lua_pushcclosure(L, checkedCall, 1);
            return 1;
        }

        void check(lua_State* L, int table, const char* name, lua_CFunction wrapper = checkedCall)
        {
            lua_getfield(L, table, name);
            if (!lua_isfunction(L, -1)) {
                lua_pop(L, 1);
                return;
            }
            lua_pushcclosure(L, wrapper, 1);
            lua_setfield(L, table, name);
        }

        void replace(lua_State* L, int io, const char* name, lua_CFunction function)
        {
            lua_getfield(L, io, name);
            lua_pushcclosure(L, function, 1);
            lua_setfield(L, io, name);
        }
    } // namespace

    bool waitForDescriptor(lua_State* L, int fd, short events)
    {
        // Outside a run (a file closed by the collector, or as the state closes) there is no
        // budget to wait within: nothing waits.
        const bool running = RunGuard::inRun(L);
        for (;;) {
            if (RunGuard::due(L))
                return false;
            pollfd entry { fd, events, 0 };
            const int ready = ::poll(&entry, 1, running ? SliceMs : 0);
            if (ready == 0 && !running)
                return false;
            // An error is the read's or write's to tell.
            if (ready > 0 || (ready < 0 && errno != EINTR))
                return true;
        }
    }

    pid_t spawnShell(lua_State* L, const char* command, int childStdin, int childStdout)
    {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : { SIGINT, SIGTERM, SIGQUIT, SIGCHLD, SIGPIPE, SIGHUP })
            sigaddset(&defaults, signal);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Its own process group, so that whatever the shell starts ends with it.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (childStdin >= 0)
            posix_spawn_file_actions_adddup2(&actions, childStdin, 0);
        if (childStdout >= 0)
            posix_spawn_file_actions_adddup2(&actions, childStdout, 1);
        char sh[] = "sh";
        char dashC[] = "-c";
        char* argv[] = { sh, dashC, const_cast<char*>(command), nullptr };
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            errno = spawned;
            return -1;
        }
        RunGuard::addProcessGroup(L, pid);
        return pid;
    }

    void openBoundedIo(lua_State* L)
    {
        const int top = lua_gettop(L);
        lua_getglobal(L, "io");
        const int io = lua_gettop(L);
        if (lua_istable(L, io)) {
            lua_getfield(L, io, "open");
            lua_pushvalue(L, -1);
            lua_pushcclosure(L, openFunction, 1);
            lua_setfield(L, io, "open");
            lua_pushcclosure(L, popenFunction, 1);
            lua_setfield(L, io, "popen");
            replace(L, io, "lines", linesFunction);
            for (const char* name : { "open", "popen", "close", "read", "write", "flush" })
                check(L, io, name);
            check(L, io, "lines", checkedLines);
            luaL_getmetatable(L, LUA_FILEHANDLE);
            if (lua_istable(L, -1)) {
                const int methods = lua_gettop(L);
                for (const char* name : { "close", "flush", "read", "seek", "write" })
                    check(L, methods, name);
                check(L, methods, "lines", checkedLines);
            }
            lua_settop(L, io);
            replace(L, io, "input", inputFunction);
            replace(L, io, "output", outputFunction);
            auto* streams = static_cast<StandardStreams*>(lua_newuserdata(L, sizeof(StandardStreams)));
            *streams = StandardStreams {};
            lua_createtable(L, 0, 1);
            lua_pushcfunction(L, closeStandard);
            lua_setfield(L, -2, "__gc");
            lua_setmetatable(L, -2);
            lua_setfield(L, LUA_REGISTRYINDEX, standardKey);
            wrapStandard(L, io, streams, 0, "stdin", "r", _IOFBF);
            wrapStandard(L, io, streams, 1, "stdout", "w", _IOLBF);
            wrapStandard(L, io, streams, 2, "stderr", "w", _IONBF);
        }
        lua_settop(L, top);
    }

} // namespace Script
} // namespace Nortavex
