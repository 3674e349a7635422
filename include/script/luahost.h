#pragma once
#include "script/ilua.h"

#include <QList>
#include <QRecursiveMutex>
#include <QStringList>

#include <functional>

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
        lua_State* m_state = nullptr;
        IZandor6* m_core = nullptr;
        QStringList m_moduleDirectories;
        ConsoleHandler m_console;
        QList<Entry> m_binders;
        int m_nextHandle = 1;
    };

} // namespace Script
} // namespace Nortavex
