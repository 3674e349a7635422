#pragma once
#include "script/ilua.h"

#include <QList>
#include <QRecursiveMutex>
#include <QStringList>

#include <functional>
#include <memory>

class IZandor6;

namespace Nortavex
{
namespace Script
{

    // Owner of the engine's one Lua state. open() creates the state with the standard libraries, a global
    // table `zan` whose `_core` is the host (also kept in the registry, see core()), package paths from
    // the module directories and `print` routed to the console handler, then calls the binders (L, true) in
    // ascending priority, registration order within a priority. close() calls them (L, false) in reverse
    // order and closes the state. One recursive mutex guards everything: holder() takes it for as long as
    // the returned ILua lives, so any thread may use the state for one operation and the holding thread
    // may re-enter. Binders run with the lock held, each in a protected call.
    class RunGuard;

    class LuaHost
    {
    public:
        typedef std::function<void(lua_State*, bool)> Binder;
        typedef std::function<void(const QString&)> ConsoleHandler;

        explicit LuaHost(IZandor6* core = nullptr);
        ~LuaHost();
        LuaHost(const LuaHost&) = delete;
        LuaHost& operator=(const LuaHost&) = delete;

        void setCore(IZandor6* core);
        IZandor6* core() const;
        // Directories searched by `require`: "<dir>/?.lua", "<dir>/?/init.lua" and "<dir>/?.so"; used at
        // open.
        void setModuleDirectories(const QStringList& directories);
        void setConsoleHandler(ConsoleHandler handler);

        // One run (an outermost protected call) that takes longer than this ends with the Lua error
        // "script ran longer than N ms"; 0 turns the budget off. Applies from the next run.
        void setRunLimit(int milliseconds);
        int runLimit() const;
        // The state's memory; an allocation during a run that would pass it fails as Lua's own
        // "not enough memory". Applies at once.
        void setMemoryLimit(qint64 bytes);
        qint64 memoryLimit() const;
        // Why the last run ended early (same order as RunGuard::Stop).
        enum Stop { NotStopped, TimeLimit, MemoryLimit, Termination };
        Stop lastStop() const;
        // Async-signal-safe: the running script (in any state) ends at its next check, and so does
        // every later one, so that a termination signal is never held up by a script.
        static void requestTermination();

        bool open();
        void close();
        bool reset();
        bool isOpen() const;

        // Null when no state is open.
        QSharedPointer<ILua> holder(const QString& owner);

        // Handle >= 1, or -1 for an empty binder. Called at once (lock held) when the state is already open.
        int registerBinder(Binder binder, int priority);
        // -1, 0 and unknown handles are ignored; afterwards the binder is never called again.
        void unregisterBinder(int handle);

        // The host stored in the registry of a state opened by a LuaHost; null otherwise.
        static IZandor6* core(lua_State* L);

    private:
        struct Entry {
            int handle;
            int priority;
            Binder binder;
        };
        class Holder;

        bool isRegistered(int handle) const;
        void callBinder(const Binder& binder, bool opened);
        static int print(lua_State* L);
        void writeConsole(const QString& text);

        mutable QRecursiveMutex m_mutex;
        // Before the state: the state allocates through it until it is closed.
        std::unique_ptr<RunGuard> m_guard;
        lua_State* m_state = nullptr;
        IZandor6* m_core = nullptr;
        QStringList m_moduleDirectories;
        ConsoleHandler m_console;
        QList<Entry> m_binders;
        int m_nextHandle = 1;
    };

} // namespace Script
} // namespace Nortavex
