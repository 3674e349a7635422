#include "script/luahost.h"
#include "script/boundedlib.h"
#include "script/luafunctions.h"
#include "script/runguard.h"

#include <QDebug>

#include "scriptlogging.h"
#include <algorithm>
#include <cstdlib>

namespace
{
// Registry key under which the host pointer is kept beside zan._core.
const char coreKey[] = "Nortavex.Script.core";

struct BinderCall {
    const Nortavex::Script::LuaHost::Binder* binder;
    bool opened;
};

// Runs one binder inside lua_cpcall, so a Lua error raised by a binder is reported instead of
// ending the process through Lua's panic handler.
int runBinder(lua_State* L)
{
    auto* call = static_cast<BinderCall*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    (*call->binder)(L, call->opened);
    return 0;
}

// Every call the host and its plug-ins make into the state is protected (luaP_pcall,
// luaP_setGlobal and the like, binders in lua_cpcall), so this is never reached. Should an
// unprotected call fail all the same, returning would let Lua call exit() while the other
// threads run on (a crash in the static destructors, the stores unwritten): the process
// ends here instead, at once, with the message.
int panic(lua_State* L)
{
    qCCritical(lcScript).noquote() << "LuaHost::panic / an error outside a protected call:"
                                   << luaP_toString(L, -1);
    std::abort();
}
} // namespace

namespace Nortavex
{
namespace Script
{

    class LuaHost::Holder : public ILua
    {
    public:
        Holder(LuaHost* host, const QString& owner)
            : m_host(host)
            , m_owner(owner)
        {
        }
        ~Holder() override { m_host->m_mutex.unlock(); }

        lua_State* state() const override { return m_host->m_state; }

        bool load(const QByteArray& code, const QString& chunkName, QString& error) override
        {
            lua_State* L = m_host->m_state;
            const QByteArray name = chunkName.toUtf8();
            // Compiling a large text takes long too: it is a run of its own, with the budget.
            RunGuard::Run run(L);
            const int status = loadBounded(L, code.constData(), size_t(code.size()), name.constData());
            run.finished(status);
            if (status != 0) {
                const QByteArray stopped = run.stopText();
                error = stopped.isEmpty()
                    ? luaP_toString(L, -1, QStringLiteral("unknown error while compiling %1").arg(chunkName))
                    : chunkName + QStringLiteral(": ") + QString::fromUtf8(stopped);
                lua_pop(L, 1);
                return false;
            }
            return true;
        }

        bool pcall(int nargs, int nresults, const QString& source, QString& error) override
        {
            return luaP_pcall(m_host->m_state, nargs, nresults, m_host->m_core, source, error);
        }

        bool pushFunction(const QString& dottedName) override
        {
            lua_State* L = m_host->m_state;
            const QStringList parts = dottedName.split(QLatin1Char('.'));
            if (dottedName.isEmpty() || parts.contains(QString()))
                return false;
            const int top = lua_gettop(L);
            lua_pushvalue(L, LUA_GLOBALSINDEX);
            for (const QString& part : parts) {
                if (!lua_istable(L, -1)) {
                    lua_settop(L, top);
                    return false;
                }
                // Raw access: looking a name up must not run a script's metamethods.
                luaP_pushString(L, part);
                lua_rawget(L, -2);
                lua_remove(L, -2);
            }
            if (!lua_isfunction(L, -1)) {
                lua_settop(L, top);
                return false;
            }
            return true;
        }

        QString owner() const override { return m_owner; }

    private:
        LuaHost* m_host;
        QString m_owner;
    };

    LuaHost::LuaHost(IZandor6* core)
        : m_guard(new RunGuard)
        , m_core(core)
    {
    }

    LuaHost::~LuaHost()
    {
        close();
    }

    void LuaHost::setCore(IZandor6* core)
    {
        QMutexLocker locker(&m_mutex);
        m_core = core;
    }

    void LuaHost::setRunLimit(int milliseconds)
    {
        m_guard->setRunLimit(milliseconds);
    }

    int LuaHost::runLimit() const
    {
        return m_guard->runLimit();
    }

    void LuaHost::setMemoryLimit(qint64 bytes)
    {
        m_guard->setMemoryLimit(bytes);
    }

    qint64 LuaHost::memoryLimit() const
    {
        return m_guard->memoryLimit();
    }

    LuaHost::Stop LuaHost::lastStop() const
    {
        QMutexLocker locker(&m_mutex);
        return Stop(m_guard->lastStop());
    }

    void LuaHost::requestTermination()
    {
        RunGuard::requestTermination();
    }

    IZandor6* LuaHost::core() const
    {
        QMutexLocker locker(&m_mutex);
        return m_core;
    }

    void LuaHost::setModuleDirectories(const QStringList& directories)
    {
        QMutexLocker locker(&m_mutex);
        m_moduleDirectories = directories;
    }

    void LuaHost::setConsoleHandler(ConsoleHandler handler)
    {
        QMutexLocker locker(&m_mutex);
        m_console = std::move(handler);
    }

    bool LuaHost::open()
    {
        QMutexLocker locker(&m_mutex);
        if (m_state)
            return true;
        lua_State* L = m_guard->newState();
        if (!L) {
            qCDebug(lcScript) << "LuaHost::open / could not create a Lua state.";
            return false;
        }
        lua_atpanic(L, panic);
        luaL_openlibs(L);
        // Library functions a run's budget could not reach are replaced or removed.
        openBoundedLibraries(L);

        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &LuaHost::print, 1);
        lua_setglobal(L, "print");

        lua_newtable(L);
        lua_pushlightuserdata(L, m_core);
        lua_setfield(L, -2, "_core");
        lua_setglobal(L, "zan");
        lua_pushlightuserdata(L, m_core);
        lua_setfield(L, LUA_REGISTRYINDEX, coreKey);

        Script::setModuleDirectories(L, m_moduleDirectories);
        lua_getglobal(L, "package");
        if (lua_istable(L, -1) && !m_moduleDirectories.isEmpty()) {
            QString path;
            QString cpath;
            for (const QString& directory : qAsConst(m_moduleDirectories)) {
                path += directory + QStringLiteral("/?.lua;") + directory + QStringLiteral("/?/init.lua;");
                cpath += directory + QStringLiteral("/?.so;");
            }
            lua_getfield(L, -1, "path");
            path += luaP_toString(L, -1);
            lua_pop(L, 1);
            lua_getfield(L, -1, "cpath");
            cpath += luaP_toString(L, -1);
            lua_pop(L, 1);
            luaP_pushString(L, path);
            lua_setfield(L, -2, "path");
            luaP_pushString(L, cpath);
            lua_setfield(L, -2, "cpath");
        }
        lua_settop(L, 0);

        m_state = L;
        const QList<Entry> binders = m_binders;
        for (const Entry& entry : binders) {
            if (isRegistered(entry.handle))
                callBinder(entry.binder, true);
        }
        protectHostMetatables(L);
        return true;
    }

    void LuaHost::close()
    {
        QMutexLocker locker(&m_mutex);
        if (!m_state)
            return;
        const QList<Entry> binders = m_binders;
        for (auto it = binders.crbegin(); it != binders.crend(); ++it) {
            if (isRegistered(it->handle))
                callBinder(it->binder, false);
        }
        m_guard->stateClosing();
        lua_close(m_state);
        m_state = nullptr;
    }

    bool LuaHost::reset()
    {
        QMutexLocker locker(&m_mutex);
        close();
        return open();
    }

    bool LuaHost::isOpen() const
    {
        QMutexLocker locker(&m_mutex);
        return m_state != nullptr;
    }

    QSharedPointer<ILua> LuaHost::holder(const QString& owner)
    {
        m_mutex.lock();
        if (!m_state) {
            m_mutex.unlock();
            return QSharedPointer<ILua>();
        }
        // The holder unlocks in its destructor; it and its count share one allocation, as a
        // script action asks for one per run.
        return QSharedPointer<Holder>::create(this, owner);
    }

    int LuaHost::registerBinder(Binder binder, int priority)
    {
        if (!binder) {
            qCDebug(lcScript) << "LuaHost::registerBinder / empty binder.";
            return -1;
        }
        QMutexLocker locker(&m_mutex);
        Entry entry { m_nextHandle++, priority, std::move(binder) };
        // Handles grow with registration, so (priority, handle) is the calling order.
        auto at
            = std::upper_bound(m_binders.begin(), m_binders.end(), entry, [](const Entry& a, const Entry& b) {
                  return a.priority < b.priority || (a.priority == b.priority && a.handle < b.handle);
              });
        at = m_binders.insert(at, entry);
        if (m_state) {
            const Binder call = at->binder;
            callBinder(call, true);
            protectHostMetatables(m_state);
        }
        return entry.handle;
    }

    void LuaHost::unregisterBinder(int handle)
    {
        QMutexLocker locker(&m_mutex);
        for (int i = 0; i < m_binders.size(); ++i) {
            if (m_binders.at(i).handle == handle) {
                m_binders.removeAt(i);
                return;
            }
        }
    }

    IZandor6* LuaHost::core(lua_State* L)
    {
        if (!L)
            return nullptr;
        lua_getfield(L, LUA_REGISTRYINDEX, coreKey);
        auto* result = static_cast<IZandor6*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return result;
    }

    bool LuaHost::isRegistered(int handle) const
    {
        for (const Entry& entry : m_binders) {
            if (entry.handle == handle)
                return true;
        }
        return false;
    }

    void LuaHost::callBinder(const Binder& binder, bool opened)
    {
        BinderCall call { &binder, opened };
        const int top = lua_gettop(m_state);
        // A binder run on a state that scripts have used meets their metamethods (a global
        // written through a looping __newindex): it is a run with the budget like any other.
        RunGuard::Run run(m_state);
        const int status = lua_cpcall(m_state, runBinder, &call);
        run.finished(status);
        if (status != 0) {
            qCDebug(lcScript).noquote()
                << "LuaHost::callBinder / binder failed:" << luaP_toString(m_state, -1);
        }
        lua_settop(m_state, top);
    }

    int LuaHost::print(lua_State* L)
    {
        auto* host = static_cast<LuaHost*>(lua_touserdata(L, lua_upvalueindex(1)));
        const int count = lua_gettop(L);
        lua_getglobal(L, "tostring");
        for (int i = 1; i <= count; ++i) {
            lua_pushvalue(L, count + 1);
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            if (!lua_isstring(L, -1))
                return luaL_error(L, "'tostring' must return a string to 'print'");
            if (i > 1) {
                lua_pushliteral(L, "\t");
                lua_insert(L, -2);
            }
        }
        // Stack: args, tostring, then the pieces with tabs between them.
        const int pieces = lua_gettop(L) - count - 1;
        if (pieces > 0)
            lua_concat(L, pieces);
        else
            lua_pushliteral(L, "");
        // The line waits in queues outside the state while the run goes on (as UTF-16, with a
        // frame around it per front end): it counts against the memory cap until the run ends.
        std::size_t length = 0;
        lua_tolstring(L, -1, &length);
        RunGuard::chargeOutput(L, 2 * length + 64);
        host->writeConsole(luaP_toString(L, -1));
        return 0;
    }

    void LuaHost::writeConsole(const QString& text)
    {
        QMutexLocker locker(&m_mutex);
        if (m_console)
            m_console(text);
        else
            qCDebug(lcScript).noquote() << "LuaHost::print /" << text;
    }

} // namespace Script
} // namespace Nortavex
