#include "script/boundedlib.h"
#include "boundedio.h"
#include "script/luapatterns.h"
#include "script/runguard.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Everything here may end in a Lua error (a long jump): no object with a destructor lives across
// a call that can raise one.

namespace Nortavex
{
namespace Script
{

    namespace
    {
        // Registry keys.
        const char viewsKey[] = "Nortavex.Script.metatableViews";
        const char fileBoxKey[] = "Nortavex.Script.fileBox";
        const char proxyMetasKey[] = "Nortavex.Script.proxyMetatables";
        const char pendingKey[] = "Nortavex.Script.pendingFinalizers";
        const char moduleDirectoriesKey[] = "Nortavex.Script.moduleDirectories";

        // ---- compiling with the budget -------------------------------------------------------

        // The parser runs no Lua instructions, so the hook never sees it: the source is handed
        // to it in pieces, and the budget is checked between them.
        constexpr std::size_t Piece = 64 * 1024;

        struct Source {
            const char* data;
            std::size_t left;
            int function; // stack index of a reader function, 0 for none
            int slot; // stack index that keeps the function's last piece alive
            bool started;
            bool given; // the parser has had text
        };

        // Lua 5.1 takes a chunk whose first byte is its signature's as compiled code, which its
        // loader does not verify: a crafted one reads and writes past its objects and can end the
        // process. Only source text is compiled.
        const char binaryRefused[] = "binary chunk refused: only Lua source text can be loaded";

        bool isBinary(const char* data, std::size_t length)
        {
            return length > 0 && data[0] == LUA_SIGNATURE[0];
        }

        // The refusal as lua_load reports a chunk it cannot compile: the message on the stack.
        int refuseBinary(lua_State* L)
        {
            lua_pushstring(L, binaryRefused);
            return LUA_ERRSYNTAX;
        }

        const char* readPiece(lua_State* L, void* ud, std::size_t* size)
        {
            auto* source = static_cast<Source*>(ud);
            if (source->started)
                RunGuard::check(L);
            source->started = true;
            if (source->left == 0 && source->function) {
                luaL_checkstack(L, 2, "too many nested functions");
                lua_pushvalue(L, source->function);
                lua_call(L, 0, 1);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    *size = 0;
                    return nullptr;
                }
                if (!lua_isstring(L, -1))
                    luaL_error(L, "reader function must return a string");
                lua_replace(L, source->slot);
                source->data = lua_tolstring(L, source->slot, &source->left);
            }
            if (source->left == 0) {
                *size = 0;
                return nullptr;
            }
            // The parser decides on the first byte of the first text it is handed.
            if (!source->given && isBinary(source->data, source->left)) {
                lua_pushstring(L, binaryRefused);
                lua_error(L);
            }
            source->given = true;
            const std::size_t n = source->left < Piece ? source->left : Piece;
            const char* piece = source->data;
            source->data += n;
            source->left -= n;
            *size = n;
            return piece;
        }

        // The chunk, or nil and the message, as the stock functions answer.
        int loadResult(lua_State* L, int status)
        {
            // A run whose time ran out while compiling ends here, not with a compile error.
            RunGuard::check(L);
            if (status == 0)
                return 1;
            lua_pushnil(L);
            lua_insert(L, -2);
            return 2;
        }

        int loadText(lua_State* L, const char* data, std::size_t length, const char* name)
        {
            if (isBinary(data, length))
                return refuseBinary(L);
            Source source { data, length, 0, 0, false, false };
            return lua_load(L, readPiece, &source, name);
        }

        int loadstringFunction(lua_State* L)
        {
            std::size_t length = 0;
            const char* text = luaL_checklstring(L, 1, &length);
            const char* name = luaL_optstring(L, 2, text);
            return loadResult(L, loadText(L, text, length, name));
        }

        int loadFunction(lua_State* L)
        {
            const char* name = luaL_optstring(L, 2, "=(load)");
            luaL_checktype(L, 1, LUA_TFUNCTION);
            lua_settop(L, 3);
            Source source { nullptr, 0, 1, 3, false, false };
            return loadResult(L, lua_load(L, readPiece, &source, name));
        }

        int closeFileBox(lua_State* L)
        {
            int* fd = static_cast<int*>(lua_touserdata(L, 1));
            if (fd && *fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
            return 0;
        }

        // Reads the file and compiles it: the function, or nil and the message. The descriptor
        // lives in a box that closes it should an error jump past.
        // A FIFO or device is opened without waiting and read as it becomes ready, the budget
        // looked at in between, so that a file nobody writes holds no run past its limit.
        int loadFileNamed(lua_State* L, const char* fileName, const char* chunkName = nullptr)
        {
            int* fd = static_cast<int*>(lua_newuserdata(L, sizeof(int)));
            *fd = -1;
            lua_getfield(L, LUA_REGISTRYINDEX, fileBoxKey);
            lua_setmetatable(L, -2);
            const int box = lua_gettop(L);
            do {
                *fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            } while (*fd < 0 && errno == EINTR);
            if (*fd < 0) {
                const int error = errno;
                lua_pushfstring(L, "cannot open %s: %s", fileName, std::strerror(error));
                lua_remove(L, box);
                return LUA_ERRFILE;
            }
            struct stat info;
            const bool waits = ::fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode);
            luaL_Buffer b;
            luaL_buffinit(L, &b);
            for (int pieces = 1;; ++pieces) {
                char* at = luaL_prepbuffer(&b);
                ssize_t n = -1;
                if (waits && !waitForDescriptor(L, *fd, POLLIN)) {
                    // Ends the run when its time is up; outside a run nothing waits, and what is
                    // not there yet fails the read.
                    RunGuard::check(L);
                    errno = EWOULDBLOCK;
                } else {
                    n = ::read(*fd, at, LUAL_BUFFERSIZE);
                    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                        RunGuard::check(L);
                        continue;
                    }
                }
                if (n < 0) {
                    const int error = errno;
                    luaL_pushresult(&b);
                    lua_pop(L, 1);
                    ::close(*fd);
                    *fd = -1;
                    lua_pushfstring(L, "cannot read %s: %s", fileName, std::strerror(error));
                    lua_remove(L, box);
                    return LUA_ERRFILE;
                }
                if (n == 0)
                    break;
                luaL_addsize(&b, std::size_t(n));
                if ((pieces & 127) == 0)
                    RunGuard::check(L);
            }
            luaL_pushresult(&b);
            ::close(*fd);
            *fd = -1;
            std::size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            // A first line starting with '#' is skipped (its line break kept, for the line numbers).
            std::size_t skip = 0;
            if (length > 0 && text[0] == '#') {
                while (skip < length && text[skip] != '\n')
                    ++skip;
            }
            // Lua 5.1 takes what follows such a line as compiled code too when it starts so.
            if (skip > 0 && skip < length && isBinary(text + skip + 1, length - skip - 1)) {
                refuseBinary(L);
                lua_replace(L, box);
                lua_settop(L, box);
                return LUA_ERRSYNTAX;
            }
            if (chunkName)
                lua_pushstring(L, chunkName);
            else
                lua_pushfstring(L, "@%s", fileName);
            const int status = loadText(L, text + skip, length - skip, lua_tostring(L, -1));
            // Stack: box, text, name, result.
            lua_replace(L, box);
            lua_settop(L, box);
            return status;
        }

        // No file name: standard input, read as any other file that may keep its reader waiting.
        int loadNamedOrInput(lua_State* L)
        {
            if (lua_isnoneornil(L, 1))
                return loadFileNamed(L, "/dev/stdin", "=stdin");
            return loadFileNamed(L, luaL_checkstring(L, 1));
        }

        int loadfileFunction(lua_State* L)
        {
            return loadResult(L, loadNamedOrInput(L));
        }

        int dofileFunction(lua_State* L)
        {
            const int base = lua_gettop(L);
            const int status = loadNamedOrInput(L);
            RunGuard::check(L);
            if (status != 0)
                return lua_error(L);
            lua_call(L, 0, LUA_MULTRET);
            return lua_gettop(L) - base;
        }

        // ---- sorting with the budget ---------------------------------------------------------

        struct Sorter {
            lua_State* L;
            bool ordered; // an order function at index 2
            unsigned comparisons;
            std::size_t bytes; // of strings compared since the last check
        };

        // Bytes of string comparison between two checks: a few milliseconds of it.
        constexpr std::size_t SortBytesPerCheck = 16 * 1024 * 1024;

        // Values at stack indices a and b.
        bool less(Sorter& s, int a, int b)
        {
            if ((++s.comparisons & 1023) == 0)
                RunGuard::check(s.L);
            if (!s.ordered) {
                // One comparison of long strings is one long look at both: checked by their size.
                if (lua_type(s.L, a) == LUA_TSTRING && lua_type(s.L, b) == LUA_TSTRING) {
                    s.bytes += std::min(lua_objlen(s.L, a), lua_objlen(s.L, b));
                    if (s.bytes >= SortBytesPerCheck) {
                        s.bytes = 0;
                        RunGuard::check(s.L);
                    }
                }
                return lua_lessthan(s.L, a, b);
            }
            lua_pushvalue(s.L, 2);
            lua_pushvalue(s.L, a);
            lua_pushvalue(s.L, b);
            lua_call(s.L, 2, 1);
            const bool result = lua_toboolean(s.L, -1);
            lua_pop(s.L, 1);
            return result;
        }

        // Elements i and j of the table at index 1.
        bool lessAt(Sorter& s, int i, int j)
        {
            lua_rawgeti(s.L, 1, i);
            lua_rawgeti(s.L, 1, j);
            const int top = lua_gettop(s.L);
            const bool result = less(s, top - 1, top);
            lua_pop(s.L, 2);
            return result;
        }

        void swap(Sorter& s, int i, int j)
        {
            lua_rawgeti(s.L, 1, i);
            lua_rawgeti(s.L, 1, j);
            lua_rawseti(s.L, 1, i);
            lua_rawseti(s.L, 1, j);
        }

        void siftDown(Sorter& s, int lo, int root, int count)
        {
            for (;;) {
                int child = 2 * root + 1;
                if (child >= count)
                    return;
                if (child + 1 < count && lessAt(s, lo + child, lo + child + 1))
                    ++child;
                if (!lessAt(s, lo + root, lo + child))
                    return;
                swap(s, lo + root, lo + child);
                root = child;
            }
        }

        void heapSort(Sorter& s, int lo, int hi)
        {
            const int count = hi - lo + 1;
            for (int root = count / 2 - 1; root >= 0; --root)
                siftDown(s, lo, root, count);
            for (int end = count - 1; end > 0; --end) {
                swap(s, lo, lo + end);
                siftDown(s, lo, 0, end);
            }
        }

        void insertionSort(Sorter& s, int lo, int hi)
        {
            lua_State* L = s.L;
            for (int i = lo + 1; i <= hi; ++i) {
                lua_rawgeti(L, 1, i);
                const int value = lua_gettop(L);
                int j = i - 1;
                for (; j >= lo; --j) {
                    lua_rawgeti(L, 1, j);
                    if (!less(s, value, value + 1)) {
                        lua_pop(L, 1);
                        break;
                    }
                    lua_rawseti(L, 1, j + 1);
                }
                lua_rawseti(L, 1, j + 1);
            }
        }

        // Quicksort on a median of three, every index kept inside the range whatever the order
        // function answers; heapsort where the splits go bad, so the work stays n log n.
        void sortRange(Sorter& s, int lo, int hi, int depthLeft)
        {
            lua_State* L = s.L;
            while (hi - lo > 12) {
                if (depthLeft-- == 0) {
                    heapSort(s, lo, hi);
                    return;
                }
                const int mid = lo + (hi - lo) / 2;
                if (lessAt(s, mid, lo))
                    swap(s, mid, lo);
                if (lessAt(s, hi, mid)) {
                    swap(s, hi, mid);
                    if (lessAt(s, mid, lo))
                        swap(s, mid, lo);
                }
                // The pivot waits at hi - 1; lo and hi already sit on their sides.
                swap(s, mid, hi - 1);
                lua_rawgeti(L, 1, hi - 1);
                const int pivot = lua_gettop(L);
                int i = lo;
                int j = hi - 1;
                for (;;) {
                    for (;;) {
                        ++i;
                        if (i >= hi - 1)
                            break;
                        lua_rawgeti(L, 1, i);
                        const bool below = less(s, pivot + 1, pivot);
                        lua_pop(L, 1);
                        if (!below)
                            break;
                    }
                    for (;;) {
                        --j;
                        if (j <= lo)
                            break;
                        lua_rawgeti(L, 1, j);
                        const bool above = less(s, pivot, pivot + 1);
                        lua_pop(L, 1);
                        if (!above)
                            break;
                    }
                    if (i >= j)
                        break;
                    swap(s, i, j);
                }
                lua_pop(L, 1);
                if (i > hi - 1)
                    i = hi - 1;
                swap(s, i, hi - 1);
                // The smaller side first, by recursion; the larger by the loop.
                if (i - lo < hi - i) {
                    sortRange(s, lo, i - 1, depthLeft);
                    lo = i + 1;
                } else {
                    sortRange(s, i + 1, hi, depthLeft);
                    hi = i - 1;
                }
            }
            insertionSort(s, lo, hi);
        }

        int sortFunction(lua_State* L)
        {
            luaL_checktype(L, 1, LUA_TTABLE);
            const int n = luaL_getn(L, 1);
            luaL_checkstack(L, 40, "");
            if (!lua_isnoneornil(L, 2))
                luaL_checktype(L, 2, LUA_TFUNCTION);
            lua_settop(L, 2);
            Sorter s { L, !lua_isnil(L, 2), 0, 0 };
            int depth = 0;
            for (int k = n; k > 1; k >>= 1)
                depth += 2;
            if (n > 1)
                sortRange(s, 1, n, depth);
            return 0;
        }

        // ---- coroutines the watchdog reaches -------------------------------------------------

        // coroutine.resume (upvalue 1), the resumed thread made the running one for the run's
        // watchdog and the caller's again however the resume ends.
        int resumeFunction(lua_State* L)
        {
            lua_State* co = lua_tothread(L, 1);
            luaL_argcheck(L, co, 1, "coroutine expected");
            const int count = lua_gettop(L);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            RunGuard::setRunningThread(L, co);
            const int status = lua_pcall(L, count, LUA_MULTRET, 0);
            RunGuard::setRunningThread(L, L);
            if (status != 0)
                return lua_error(L);
            return lua_gettop(L);
        }

        // The function coroutine.wrap gives: the coroutine (upvalue 1) resumed through ours
        // (upvalue 2); its error goes on, a message with where it was raised, as the library's.
        int wrappedFunction(lua_State* L)
        {
            const int count = lua_gettop(L);
            luaL_checkstack(L, 2, "too many arguments to resume");
            lua_pushvalue(L, lua_upvalueindex(2));
            lua_insert(L, 1);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 2);
            lua_call(L, count + 1, LUA_MULTRET);
            if (!lua_toboolean(L, 1)) {
                lua_settop(L, 2);
                if (lua_isstring(L, 2)) {
                    luaL_where(L, 1);
                    lua_insert(L, -2);
                    lua_concat(L, 2);
                }
                return lua_error(L);
            }
            return lua_gettop(L) - 1;
        }

        // coroutine.wrap on coroutine.create (upvalue 1) and our resume (upvalue 2).
        int wrapFunction(lua_State* L)
        {
            luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
            lua_settop(L, 1);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, 1, 1);
            lua_pushvalue(L, lua_upvalueindex(2));
            lua_pushcclosure(L, wrappedFunction, 2);
            return 1;
        }

        void boundCoroutines(lua_State* L)
        {
            lua_getglobal(L, "coroutine");
            const int table = lua_gettop(L);
            if (lua_istable(L, table)) {
                lua_getfield(L, table, "resume");
                lua_pushcclosure(L, resumeFunction, 1);
                lua_pushvalue(L, -1);
                lua_setfield(L, table, "resume");
                lua_getfield(L, table, "create");
                lua_insert(L, -2);
                lua_pushcclosure(L, wrapFunction, 2);
                lua_setfield(L, table, "wrap");
            }
            lua_settop(L, table - 1);
        }

        // ---- commands that end with the run --------------------------------------------------

        void pause(long nanoseconds)
        {
            timespec t { 0, nanoseconds };
            ::nanosleep(&t, nullptr);
        }

        // The raw wait status, as system() answers; the command's process group is killed when
        // the run must end, and the run ends.
        int executeFunction(lua_State* L)
        {
            const char* command = luaL_optstring(L, 1, nullptr);
            if (!command) {
                lua_pushinteger(L, ::access("/bin/sh", X_OK) == 0 ? 1 : 0);
                return 1;
            }
            const pid_t pid = spawnShell(L, command, -1, -1);
            if (pid < 0) {
                lua_pushinteger(L, -1);
                return 1;
            }
            int status = 0;
            long wait = 100 * 1000; // grows to 10 ms: quick commands answer quickly
            for (;;) {
                const pid_t got = ::waitpid(pid, &status, WNOHANG);
                if (got == pid)
                    break;
                if (got < 0 && errno != EINTR) {
                    status = -1;
                    break;
                }
                if (RunGuard::due(L)) {
                    ::kill(-pid, SIGKILL);
                    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
                    RunGuard::check(L);
                    break;
                }
                pause(wait);
                if (wait < 10 * 1000 * 1000)
                    wait *= 2;
            }
            lua_pushinteger(L, status);
            return 1;
        }

        // A script ends its run, never the program that runs it.
        int exitFunction(lua_State* L)
        {
            return luaL_error(L,
                "os.exit is not available to the engine's scripts: return from the script "
                "instead, or end it with error()");
        }

        // ---- modules that cannot keep require waiting ----------------------------------------

        // Each file package.path names for the module, in order, as require's own searcher
        // looks; found ones are compiled as loadfile does.
        int luaSearcher(lua_State* L)
        {
            const char* name = luaL_checkstring(L, 1);
            lua_getfield(L, lua_upvalueindex(1), "path");
            const char* path = lua_tostring(L, -1);
            if (!path)
                return luaL_error(L, "'package.path' must be a string");
            const char* dotted = luaL_gsub(L, name, ".", LUA_DIRSEP);
            lua_pushliteral(L, "");
            const int tried = lua_gettop(L);
            while (*path) {
                while (*path == *LUA_PATHSEP)
                    ++path;
                if (!*path)
                    break;
                const char* end = std::strchr(path, *LUA_PATHSEP);
                if (!end)
                    end = path + std::strlen(path);
                lua_pushlstring(L, path, std::size_t(end - path));
                path = end;
                const char* fileName = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, dotted);
                lua_remove(L, -2);
                const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                if (fd < 0) {
                    lua_pushfstring(L, "\n\tno file '%s'", fileName);
                    lua_remove(L, -2);
                    lua_concat(L, 2);
                    continue;
                }
                ::close(fd);
                if (loadFileNamed(L, fileName) != 0)
                    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, fileName,
                        lua_tostring(L, -1));
                return 1;
            }
            lua_settop(L, tried);
            return 1;
        }

        // A file in the place of a C module (or a library named to loadlib) that is no regular file
        // is not opened at all: opening a FIFO waits for a writer.
        bool refusesPath(const char* fileName)
        {
            struct stat info;
            return ::stat(fileName, &info) == 0 && !S_ISREG(info.st_mode);
        }

        // Walks the places path gives the module, in the searcher's order. `check` answers for each
        // file name: null to go on, "" to stop with nothing refused, or the refusal's message (a
        // format taking the file name), which is pushed.
        template <typename Check>
        bool refusedAtAPlace(lua_State* L, const char* path, const char* name, Check check)
        {
            const int top = lua_gettop(L);
            const char* dotted = luaL_gsub(L, name, ".", LUA_DIRSEP);
            for (const char* at = path; *at;) {
                const char* end = std::strchr(at, *LUA_PATHSEP);
                if (!end)
                    end = at + std::strlen(at);
                lua_pushlstring(L, at, std::size_t(end - at));
                const char* fileName = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, dotted);
                if (const char* refusal = check(fileName)) {
                    if (!*refusal)
                        break;
                    lua_pushfstring(L, refusal, fileName);
                    lua_replace(L, top + 1);
                    lua_settop(L, top + 1);
                    return true;
                }
                lua_pop(L, 2);
                at = *end ? end + 1 : end;
            }
            lua_settop(L, top);
            return false;
        }

        // Whether a place path gives the module is no regular file; pushes the message if so.
        bool refusesModule(lua_State* L, const char* path, const char* name)
        {
            return refusedAtAPlace(L, path, name, [](const char* fileName) -> const char* {
                return refusesPath(fileName) ? "\n\tfile '%s' is no regular file" : nullptr;
            });
        }

        // The path of the file at fileName, its folder's links and ".." resolved, when that folder
        // is one of the module directories or lies below one (pushed); false with nothing pushed
        // otherwise. A file or link placed in a module directory is the installer's choice.
        bool pushInModuleDirectories(lua_State* L, const char* fileName)
        {
            const char* slash = std::strrchr(fileName, '/');
            const char* base = slash ? slash + 1 : fileName;
            if (!*base || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0)
                return false;
            char folder[PATH_MAX];
            char real[PATH_MAX];
            const std::size_t folderLength = slash ? std::size_t(slash - fileName) : 0;
            if (folderLength >= sizeof folder)
                return false;
            if (slash) {
                std::memcpy(folder, fileName, folderLength);
                folder[folderLength] = '\0';
            }
            if (!::realpath(!slash ? "." : folderLength == 0 ? "/" : folder, real))
                return false;
            const std::size_t length = std::strlen(real);
            bool inside = false;
            lua_getfield(L, LUA_REGISTRYINDEX, moduleDirectoriesKey);
            for (int i = 1; !inside && lua_istable(L, -1); ++i) {
                lua_rawgeti(L, -1, i);
                std::size_t dirLength = 0;
                const char* dir = lua_tolstring(L, -1, &dirLength);
                if (!dir) {
                    lua_pop(L, 1);
                    break;
                }
                inside = dirLength > 0 && length >= dirLength && std::memcmp(real, dir, dirLength) == 0
                    && (length == dirLength || real[dirLength] == '/' || dir[dirLength - 1] == '/');
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            if (!inside)
                return false;
            lua_pushfstring(L, "%s/%s", length == 1 ? "" : real, base);
            return true;
        }

        // Whether the first readable file path gives the module (the one the C searcher would
        // open) lies outside the module directories; pushes the message if so.
        bool outsideModuleDirectories(lua_State* L, const char* path, const char* name)
        {
            return refusedAtAPlace(L, path, name, [L](const char* fileName) -> const char* {
                if (::access(fileName, R_OK) != 0)
                    return nullptr;
                // What the check pushes goes with the walk's own values.
                return pushInModuleDirectories(L, fileName)
                    ? ""
                    : "\n\tfile '%s' is not in the module directories";
            });
        }

        // The C searchers (upvalue 1) look only where no place of the module (nor of its root,
        // for the all-in-one searcher) is a FIFO or the like, and load only from the module
        // directories: any other shared library would run its code in the engine.
        int cSearcher(lua_State* L)
        {
            const char* name = luaL_checkstring(L, 1);
            lua_settop(L, 1);
            lua_getfield(L, lua_upvalueindex(2), "cpath");
            const char* path = lua_tostring(L, -1);
            if (path) {
                const char* dot = std::strchr(name, '.');
                lua_pushlstring(L, name, dot ? std::size_t(dot - name) : std::strlen(name));
                if (refusesModule(L, path, name) || refusesModule(L, path, lua_tostring(L, 3)))
                    return 1;
                if (outsideModuleDirectories(L, path, name)
                    || outsideModuleDirectories(L, path, lua_tostring(L, 3)))
                    return 1;
            }
            lua_settop(L, 1);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, 1, 1);
            return 1;
        }

        int loadlibFunction(lua_State* L)
        {
            const char* fileName = luaL_checkstring(L, 1);
            if (refusesPath(fileName)) {
                lua_pushnil(L);
                lua_pushfstring(L, "%s: no regular file", fileName);
                lua_pushliteral(L, "open");
                return 3;
            }
            // The file as it is found now, so that a link changed meanwhile leads nowhere else.
            if (!pushInModuleDirectories(L, fileName)) {
                lua_pushnil(L);
                lua_pushfstring(L, "%s: not in the module directories", fileName);
                lua_pushliteral(L, "open");
                return 3;
            }
            lua_replace(L, 1);
            const int count = lua_gettop(L);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, count, LUA_MULTRET);
            return lua_gettop(L);
        }

        void boundPackage(lua_State* L)
        {
            lua_getglobal(L, "package");
            const int package = lua_gettop(L);
            if (!lua_istable(L, package)) {
                lua_pop(L, 1);
                return;
            }
            lua_getfield(L, package, "loadlib");
            lua_pushcclosure(L, loadlibFunction, 1);
            lua_setfield(L, package, "loadlib");
            lua_getfield(L, package, "loaders");
            if (lua_istable(L, -1)) {
                const int loaders = lua_gettop(L);
                lua_pushvalue(L, package);
                lua_pushcclosure(L, luaSearcher, 1);
                lua_rawseti(L, loaders, 2);
                for (int i = 3; i <= 4; ++i) {
                    lua_rawgeti(L, loaders, i);
                    if (lua_isfunction(L, -1)) {
                        lua_pushvalue(L, package);
                        lua_pushcclosure(L, cSearcher, 2);
                        lua_rawseti(L, loaders, i);
                    } else {
                        lua_pop(L, 1);
                    }
                }
            }
            lua_settop(L, package - 1);
        }

        // ---- newproxy, its finalizers run later with the hook on ----------------------------
        //
        // Lua runs finalizers with hooks off, where no budget reaches. A proxy's own metatable
        // (what getmetatable answers, the script's to change) sits behind one of ours, whose
        // __gc only queues the script's finalizer; the queue runs after collectgarbage and at
        // the end of each run, as ordinary calls. The other events reach the script's metatable
        // through ours.

        // The script's metatable of the proxy at index 1, on the stack top; false when none.
        bool pushScriptMetatable(lua_State* L)
        {
            if (!lua_getmetatable(L, 1))
                return false;
            lua_getfield(L, -1, "__metatable");
            lua_remove(L, -2);
            if (lua_istable(L, -1))
                return true;
            lua_pop(L, 1);
            return false;
        }

        // The script's handler of the event on the stack top; false when none.
        bool pushHandler(lua_State* L, const char* event)
        {
            if (!pushScriptMetatable(L))
                return false;
            // Raw, as Lua looks up its events: no script code runs inside a collection.
            lua_pushstring(L, event);
            lua_rawget(L, -2);
            lua_remove(L, -2);
            if (!lua_isnil(L, -1))
                return true;
            lua_pop(L, 1);
            return false;
        }

        int proxyCollect(lua_State* L)
        {
            if (!pushHandler(L, "__gc"))
                return 0;
            lua_getfield(L, LUA_REGISTRYINDEX, pendingKey);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushvalue(L, -1);
                lua_setfield(L, LUA_REGISTRYINDEX, pendingKey);
            }
            const int n = int(lua_objlen(L, -1));
            lua_pushvalue(L, -2);
            lua_rawseti(L, -2, n + 1);
            lua_pushvalue(L, 1);
            lua_rawseti(L, -2, n + 2);
            if (RunGuard::RunSlots* run = RunGuard::runSlotsOf(L))
                ++run->pendingFinalizers;
            return 0;
        }

        int proxyIndex(lua_State* L)
        {
            if (!pushHandler(L, "__index"))
                return luaL_error(L, "attempt to index a userdata value");
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 2);
                lua_call(L, 2, 1);
                return 1;
            }
            lua_pushvalue(L, 2);
            lua_gettable(L, -2);
            return 1;
        }

        int proxyNewIndex(lua_State* L)
        {
            if (!pushHandler(L, "__newindex"))
                return luaL_error(L, "attempt to index a userdata value");
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 2);
                lua_pushvalue(L, 3);
                lua_call(L, 3, 0);
                return 0;
            }
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_settable(L, -3);
            return 0;
        }

        int proxyLength(lua_State* L)
        {
            if (!pushHandler(L, "__len")) {
                lua_pushinteger(L, 0);
                return 1;
            }
            lua_pushvalue(L, 1);
            lua_call(L, 1, 1);
            return 1;
        }

        int proxyText(lua_State* L)
        {
            if (!pushHandler(L, "__tostring")) {
                lua_pushfstring(L, "userdata: %p", lua_touserdata(L, 1));
                return 1;
            }
            lua_pushvalue(L, 1);
            lua_call(L, 1, 1);
            return 1;
        }

        int proxyCall(lua_State* L)
        {
            const int count = lua_gettop(L);
            if (!pushHandler(L, "__call"))
                return luaL_error(L, "attempt to call a userdata value");
            lua_insert(L, 1);
            lua_call(L, count, LUA_MULTRET);
            return lua_gettop(L);
        }

        int newproxyFunction(lua_State* L)
        {
            lua_settop(L, 1);
            lua_newuserdata(L, 0);
            if (!lua_toboolean(L, 1))
                return 1;
            if (lua_isboolean(L, 1)) {
                lua_createtable(L, 0, 7); // ours
                lua_newtable(L); // the script's
                lua_setfield(L, -2, "__metatable");
                static const luaL_Reg events[] = { { "__gc", proxyCollect }, { "__index", proxyIndex },
                    { "__newindex", proxyNewIndex }, { "__len", proxyLength }, { "__tostring", proxyText },
                    { "__call", proxyCall }, { nullptr, nullptr } };
                luaL_register(L, nullptr, events);
                lua_getfield(L, LUA_REGISTRYINDEX, proxyMetasKey);
                lua_pushvalue(L, -2);
                lua_pushboolean(L, 1);
                lua_rawset(L, -3);
                lua_pop(L, 1);
            } else {
                // Another proxy: the same metatable.
                bool ours = false;
                if (lua_getmetatable(L, 1)) {
                    lua_getfield(L, LUA_REGISTRYINDEX, proxyMetasKey);
                    lua_pushvalue(L, -2);
                    lua_rawget(L, -2);
                    ours = lua_toboolean(L, -1);
                    lua_pop(L, 2);
                }
                luaL_argcheck(L, ours, 1, "boolean or proxy expected");
            }
            lua_setmetatable(L, 2);
            return 1;
        }

        int runQueued(lua_State* L)
        {
            for (;;) {
                lua_getfield(L, LUA_REGISTRYINDEX, pendingKey);
                if (!lua_istable(L, -1) || lua_objlen(L, -1) == 0) {
                    lua_pop(L, 1);
                    if (RunGuard::RunSlots* run = RunGuard::runSlotsOf(L))
                        run->pendingFinalizers = 0;
                    return 0;
                }
                lua_pushnil(L);
                lua_setfield(L, LUA_REGISTRYINDEX, pendingKey);
                const int queue = lua_gettop(L);
                const int n = int(lua_objlen(L, queue));
                for (int i = 1; i + 1 <= n; i += 2) {
                    lua_rawgeti(L, queue, i);
                    lua_rawgeti(L, queue, i + 1);
                    // As a finalizer's, its errors go nowhere; a run that must end still ends.
                    if (lua_pcall(L, 1, 0, 0) != 0)
                        lua_pop(L, 1);
                    RunGuard::check(L);
                }
                lua_settop(L, queue - 1);
            }
        }

        int collectgarbageFunction(lua_State* L)
        {
            const int base = lua_gettop(L);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, base, LUA_MULTRET);
            const int results = lua_gettop(L);
            runQueued(L);
            lua_settop(L, results);
            return results;
        }

        // ---- host objects' metatables --------------------------------------------------------

        int refuseChange(lua_State* L)
        {
            return luaL_error(L, "the metatable of a host object cannot be changed");
        }

        // The read-only view of the metatable on the stack top, which it replaces.
        void pushView(lua_State* L)
        {
            const int mt = lua_gettop(L);
            lua_getfield(L, LUA_REGISTRYINDEX, viewsKey);
            const int views = lua_gettop(L);
            lua_pushvalue(L, mt);
            lua_rawget(L, views);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L); // the view
                lua_createtable(L, 0, 3); // its metatable
                lua_pushvalue(L, mt);
                lua_setfield(L, -2, "__index");
                lua_pushcfunction(L, refuseChange);
                lua_setfield(L, -2, "__newindex");
                lua_pushboolean(L, 0);
                lua_setfield(L, -2, "__metatable");
                lua_setmetatable(L, -2);
                lua_pushvalue(L, mt);
                lua_pushvalue(L, -2);
                lua_rawset(L, views);
            }
            lua_replace(L, mt);
            lua_settop(L, mt);
        }

        int getmetatableFunction(lua_State* L)
        {
            luaL_checkany(L, 1);
            if (!lua_getmetatable(L, 1)) {
                lua_pushnil(L);
                return 1;
            }
            lua_getfield(L, -1, "__metatable");
            if (!lua_isnil(L, -1))
                return 1;
            lua_pop(L, 1);
            if (lua_type(L, 1) == LUA_TUSERDATA)
                pushView(L);
            return 1;
        }

        int requireFunction(lua_State* L)
        {
            const int base = lua_gettop(L);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, base, LUA_MULTRET);
            const int results = lua_gettop(L);
            protectHostMetatables(L);
            return results;
        }

        void wrapWithOriginal(lua_State* L, const char* name, lua_CFunction function)
        {
            lua_getglobal(L, name);
            lua_pushcclosure(L, function, 1);
            lua_setglobal(L, name);
        }

        void setField(lua_State* L, const char* table, const char* name, lua_CFunction function)
        {
            lua_getglobal(L, table);
            if (lua_istable(L, -1)) {
                lua_pushcfunction(L, function);
                lua_setfield(L, -2, name);
            }
            lua_pop(L, 1);
        }
    } // namespace

    int loadBounded(lua_State* L, const char* text, std::size_t length, const char* chunkName)
    {
        return loadText(L, text, length, chunkName);
    }

    void setModuleDirectories(lua_State* L, const QStringList& directories)
    {
        lua_createtable(L, directories.size(), 0);
        int n = 0;
        for (const QString& directory : directories) {
            const QByteArray name = QFile::encodeName(QDir::cleanPath(QDir(directory).absolutePath()));
            // Compared with the real folders of the files: links in the directory's own path resolved.
            char real[PATH_MAX];
            lua_pushstring(L, ::realpath(name.constData(), real) ? real : name.constData());
            lua_rawseti(L, -2, ++n);
        }
        lua_setfield(L, LUA_REGISTRYINDEX, moduleDirectoriesKey);
    }

    int loadFileBounded(lua_State* L, const char* fileName)
    {
        return loadFileNamed(L, fileName);
    }

    void runPendingFinalizers(lua_State* L)
    {
        // A state of the guard counts what its proxies queued: most runs queue nothing.
        RunGuard::RunSlots* run = RunGuard::runSlotsOf(L);
        if (run && run->pendingFinalizers == 0)
            return;
        lua_getfield(L, LUA_REGISTRYINDEX, pendingKey);
        const bool pending = lua_istable(L, -1) && lua_objlen(L, -1) > 0;
        lua_pop(L, 1);
        if (!pending) {
            if (run)
                run->pendingFinalizers = 0;
            return;
        }
        if (lua_cpcall(L, runQueued, nullptr) != 0)
            lua_pop(L, 1);
    }

    void protectHostMetatables(lua_State* L)
    {
        const int top = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, viewsKey);
        if (!lua_istable(L, -1)) {
            lua_settop(L, top);
            return;
        }
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            // Metatables registered by name whose __index is the metatable itself.
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
                lua_getfield(L, -1, "__index");
                const bool self = lua_rawequal(L, -1, -2);
                lua_pop(L, 1);
                if (self) {
                    lua_pushvalue(L, -1);
                    pushView(L);
                    lua_setfield(L, -2, "__index");
                }
            }
            lua_pop(L, 1);
        }
        lua_settop(L, top);
    }

    void openBoundedLibraries(lua_State* L)
    {
        const int top = lua_gettop(L);
        openBoundedStrings(L);

        // Views are kept as long as their metatables.
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_setfield(L, LUA_REGISTRYINDEX, viewsKey);
        lua_newtable(L);
        lua_pushcfunction(L, closeFileBox);
        lua_setfield(L, -2, "__gc");
        lua_setfield(L, LUA_REGISTRYINDEX, fileBoxKey);

        lua_register(L, "loadstring", loadstringFunction);
        lua_register(L, "load", loadFunction);
        wrapWithOriginal(L, "loadfile", loadfileFunction);
        wrapWithOriginal(L, "dofile", dofileFunction);
        wrapWithOriginal(L, "require", requireFunction);
        lua_register(L, "getmetatable", getmetatableFunction);
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_setfield(L, LUA_REGISTRYINDEX, proxyMetasKey);
        lua_register(L, "newproxy", newproxyFunction);
        wrapWithOriginal(L, "collectgarbage", collectgarbageFunction);
        setField(L, "table", "sort", sortFunction);
        setField(L, "os", "execute", executeFunction);
        setField(L, "os", "exit", exitFunction);
        boundCoroutines(L);
        openBoundedIo(L);
        boundPackage(L);

        // Of the debug library, only the traceback: the rest reaches past every guard (hooks,
        // metatables, the registry, other functions' locals).
        lua_createtable(L, 0, 1);
        lua_getglobal(L, "debug");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "traceback");
            lua_setfield(L, -3, "traceback");
        }
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "debug");
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -2);
            lua_setfield(L, -2, "debug");
        }
        lua_settop(L, top);
        protectHostMetatables(L);
    }

} // namespace Script
} // namespace Nortavex
