#include "script/runguard.h"
#include "comparisonbound.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

namespace Nortavex
{
namespace Script
{

    namespace
    {
        // Set from a signal handler: a lock-free atomic is all it may touch.
        std::atomic<bool> terminating { false };
        static_assert(std::atomic<bool>::is_always_lock_free, "the termination flag must be lock-free");
        std::atomic<bool> holding { false };
        // The guard whose run goes on on this thread.
        thread_local RunGuard* runningHere = nullptr;

        void waitWhileHeld()
        {
            while (holding.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } // namespace

    // One thread for every guard of the process, started with the first run that has a limit or
    // the first child to watch: it stops runs past their limits and reaps the children. It is
    // never stopped nor freed: it may look at guards up to the process's last moment.
    class Watchdog
    {
    public:
        static Watchdog& instance()
        {
            static Watchdog* watchdog = new Watchdog;
            return *watchdog;
        }

        void watch(RunGuard* guard)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (RunGuard* g : m_guards) {
                if (g == guard)
                    return;
            }
            m_guards.push_back(guard);
            startLocked();
        }

        quint64 watchChild(int pid)
        {
            std::lock_guard<std::mutex> lock(m_childMutex);
            const quint64 id = ++m_lastChild;
            m_children.push_back(Child { id, pid, false, false });
            {
                std::lock_guard<std::mutex> start(m_mutex);
                startLocked();
            }
            return id;
        }

        bool childEnded(quint64 id)
        {
            std::lock_guard<std::mutex> lock(m_childMutex);
            Child* child = find(id);
            return !child || reap(*child);
        }

        void killChild(quint64 id)
        {
            std::lock_guard<std::mutex> lock(m_childMutex);
            Child* child = find(id);
            if (!child || reap(*child))
                return;
            // Its group id is still its own: it has not been reaped, so no other process has it.
            ::kill(-child->pid, SIGKILL);
            while (::waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) { }
            child->reaped = true;
        }

        void releaseChild(quint64 id)
        {
            std::lock_guard<std::mutex> lock(m_childMutex);
            if (Child* child = find(id))
                child->released = true;
            dropDone();
        }

        void forget(RunGuard* guard)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_guards.erase(std::remove(m_guards.begin(), m_guards.end(), guard), m_guards.end());
        }

    private:
        struct Child {
            quint64 id;
            int pid;
            bool reaped;
            bool released;
        };

        void startLocked()
        {
            if (m_started)
                return;
            m_started = true;
            std::thread([this] { run(); }).detach();
        }

        // Under m_childMutex.
        Child* find(quint64 id)
        {
            for (Child& child : m_children) {
                if (child.id == id)
                    return &child;
            }
            return nullptr;
        }

        static bool reap(Child& child)
        {
            if (child.reaped)
                return true;
            pid_t got = -1;
            do {
                got = ::waitpid(child.pid, nullptr, WNOHANG);
            } while (got < 0 && errno == EINTR);
            child.reaped = got == child.pid || (got < 0 && errno == ECHILD);
            return child.reaped;
        }

        void dropDone()
        {
            m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                 [](const Child& child) { return child.reaped && child.released; }),
                m_children.end());
        }

        void run()
        {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(RunGuard::WatchdogTickMs));
                const auto now = std::chrono::steady_clock::now();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    for (RunGuard* guard : m_guards)
                        look(guard, now);
                }
                std::lock_guard<std::mutex> lock(m_childMutex);
                for (Child& child : m_children)
                    reap(child);
                dropDone();
            }
        }

        // A run seen going on for its whole limit is made to check at its next instruction.
        static void look(RunGuard* guard, std::chrono::steady_clock::time_point now)
        {
            const unsigned serial = guard->m_runSerial.load();
            if ((serial & 1) == 0 || serial != guard->m_seenSerial) {
                guard->m_seenSerial = serial;
                guard->m_seenSince = now;
                return;
            }
            const int limit = guard->m_watchedLimitMs.load();
            if (limit <= 0 || now - guard->m_seenSince < std::chrono::milliseconds(limit))
                return;
            std::lock_guard<std::mutex> lock(guard->m_threadMutex);
            // The run may have ended meanwhile: the next one is not touched.
            if (guard->m_runSerial.load() != serial)
                return;
            guard->m_overdue.store(true);
            // The hook's fields are plain words: a poke lost to the thread's own count of the hook
            // is made again at the next look.
            if (guard->m_pokeMain)
                lua_sethook(guard->m_pokeMain, &RunGuard::hook, LUA_MASKCOUNT, 1);
            if (guard->m_pokeRunning && guard->m_pokeRunning != guard->m_pokeMain)
                lua_sethook(guard->m_pokeRunning, &RunGuard::hook, LUA_MASKCOUNT, 1);
        }

        std::mutex m_mutex;
        std::vector<RunGuard*> m_guards;
        bool m_started = false;
        // Children scripts started that nobody waits for; m_mutex may be taken under it, never
        // the other way round.
        std::mutex m_childMutex;
        std::vector<Child> m_children;
        quint64 m_lastChild = 0;
    };

    RunGuard::RunGuard() = default;

    RunGuard::~RunGuard()
    {
        Watchdog::instance().forget(this);
        if (m_byteOrder)
            ::freelocale(m_byteOrder);
    }

    void RunGuard::stateClosing()
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_pokeMain = nullptr;
        m_pokeRunning = nullptr;
    }

    bool RunGuard::comparisonsMustEnd()
    {
        RunGuard* guard = runningHere;
        if (!guard)
            return false;
        if (!guard->m_overdue.load(std::memory_order_relaxed) && !terminating.load(std::memory_order_relaxed)
            && guard->m_stop != TimeLimit && guard->m_stop != Termination)
            return false;
        // Only this thread changes the two, under the lock; reading them here needs none.
        if (guard->m_pokeRunning)
            lua_sethook(guard->m_pokeRunning, &RunGuard::hook, LUA_MASKCOUNT, 1);
        if (guard->m_pokeMain && guard->m_pokeMain != guard->m_pokeRunning)
            lua_sethook(guard->m_pokeMain, &RunGuard::hook, LUA_MASKCOUNT, 1);
        return true;
    }

    void RunGuard::setRunningThread(lua_State* L, lua_State* running)
    {
        RunGuard* guard = of(L);
        if (!guard || guard->m_depth == 0)
            return;
        std::lock_guard<std::mutex> lock(guard->m_threadMutex);
        guard->m_pokeRunning = running;
    }

    lua_State* RunGuard::newState()
    {
        lua_State* L = lua_newstate(&RunGuard::allocate, this);
        if (!L)
            return nullptr;
        m_main = L;
        m_runSlots = RunSlots();
        boundStringComparisons();
        // Threads made later copy the hook of the thread that makes them, so coroutines carry it too.
        lua_sethook(L, &RunGuard::hook, LUA_MASKCOUNT, CheckInterval);
        return L;
    }

    RunGuard* RunGuard::of(lua_State* L)
    {
        void* ud = nullptr;
        if (!L || lua_getallocf(L, &ud) != &RunGuard::allocate)
            return nullptr;
        return static_cast<RunGuard*>(ud);
    }

    void RunGuard::requestTermination()
    {
        terminating.store(true);
    }

    void RunGuard::holdRuns()
    {
        holding.store(true);
    }

    bool RunGuard::terminationRequested()
    {
        return terminating.load();
    }

    void* RunGuard::allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize)
    {
        auto* guard = static_cast<RunGuard*>(ud);
        if (nsize == 0) {
            std::free(ptr);
            guard->m_used -= osize;
            return nullptr;
        }
        if (nsize > osize && guard->m_depth > 0) {
            // A run being ended gets nothing more (see stop()).
            if (guard->m_stop == TimeLimit || guard->m_stop == Termination)
                return nullptr;
            // Work on large blocks (a concatenation, a copy, a buffer) can take long between two
            // counts of the hook: such an allocation looks at the clock itself.
            // Like the hook's, the clock starts late, once the run has allocated a fair amount
            // this way: a short run is not held to its budget's first milliseconds.
            const std::size_t growth = nsize - osize;
            if (growth >= LargeBlock)
                guard->m_large += growth;
            if (growth >= LargeBlock && (guard->m_deadlineSet || guard->m_large >= LargeBlocksBeforeClock)
                && guard->isDue()) {
                guard->m_stop = terminating.load(std::memory_order_relaxed) ? Termination : TimeLimit;
                return nullptr;
            }
            const qint64 limit = guard->m_memoryLimit.load(std::memory_order_relaxed);
            if (limit > 0 && guard->m_used - osize + nsize + guard->m_output > std::size_t(limit)) {
                // Lua turns the null into its own "not enough memory" error.
                guard->m_stop = MemoryLimit;
                return nullptr;
            }
        }
        void* block = std::realloc(ptr, nsize);
        if (block)
            guard->m_used = guard->m_used - osize + nsize;
        return block;
    }

    void RunGuard::stop(lua_State* L, Stop why)
    {
        m_stop = why;
        // From now on every instruction checks, so a script that catches the error with pcall
        // meets it again at its next instruction, up to the run's own protected call.
        lua_sethook(L, &RunGuard::hook, LUA_MASKCOUNT, 1);
        if (m_main && m_main != L)
            lua_sethook(m_main, &RunGuard::hook, LUA_MASKCOUNT, 1);
        // The run ends as a memory error: Lua calls no script error handler for it. An error raised
        // inside a hook would run such a handler with hooks off, where a loop could never be ended.
        // The run's own protected call puts the real reason in its place.
        lua_newtable(L);
        luaL_error(L, "%s", stopText(why, m_armedLimitMs).constData());
    }

    QByteArray RunGuard::stopText(Stop why, int limitMs)
    {
        if (why == Termination)
            return QByteArrayLiteral("script stopped: the program is ending");
        if (why == TimeLimit)
            return QByteArrayLiteral("script ran longer than ") + QByteArray::number(limitMs)
                + QByteArrayLiteral(" ms");
        return QByteArray();
    }

    void RunGuard::checkRun(lua_State* L)
    {
        if (m_depth == 0)
            return;
        waitWhileHeld();
        if (terminating.load(std::memory_order_relaxed))
            stop(L, Termination);
        if (m_stop == TimeLimit || m_stop == Termination)
            stop(L, m_stop);
        if (m_overdue.load(std::memory_order_relaxed))
            stop(L, TimeLimit);
        if (m_armedLimitMs > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!m_deadlineSet) {
                m_deadline = now + std::chrono::milliseconds(m_armedLimitMs);
                m_deadlineSet = true;
            } else if (now >= m_deadline) {
                stop(L, TimeLimit);
            }
        }
    }

    bool RunGuard::isDue()
    {
        if (m_depth == 0)
            return false;
        if (terminating.load(std::memory_order_relaxed) || m_stop == TimeLimit || m_stop == Termination
            || m_overdue.load(std::memory_order_relaxed))
            return true;
        if (m_armedLimitMs <= 0)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!m_deadlineSet) {
            m_deadline = now + std::chrono::milliseconds(m_armedLimitMs);
            m_deadlineSet = true;
            return false;
        }
        return now >= m_deadline;
    }

    bool RunGuard::due(lua_State* L)
    {
        RunGuard* guard = of(L);
        return guard && guard->isDue();
    }

    void RunGuard::check(lua_State* L)
    {
        if (RunGuard* guard = of(L))
            guard->checkRun(L);
    }

    bool RunGuard::inRun(lua_State* L)
    {
        RunGuard* guard = of(L);
        return guard && guard->m_depth > 0;
    }

    void RunGuard::addProcessGroup(lua_State* L, int group)
    {
        RunGuard* guard = of(L);
        if (guard && guard->m_depth > 0 && group > 0)
            guard->m_groups.push_back(group);
    }

    quint64 RunGuard::watchChild(int pid)
    {
        return Watchdog::instance().watchChild(pid);
    }

    bool RunGuard::childEnded(quint64 child)
    {
        return Watchdog::instance().childEnded(child);
    }

    void RunGuard::killChild(quint64 child)
    {
        Watchdog::instance().killChild(child);
    }

    void RunGuard::releaseChild(quint64 child)
    {
        Watchdog::instance().releaseChild(child);
    }

    void RunGuard::chargeOutput(lua_State* L, std::size_t bytes)
    {
        RunGuard* guard = of(L);
        if (!guard || guard->m_depth == 0)
            return;
        guard->m_output += bytes;
        const qint64 limit = guard->m_memoryLimit.load(std::memory_order_relaxed);
        if (limit > 0 && guard->m_used + guard->m_output > std::size_t(limit)) {
            // Every allocation of this run fails from now on: the first one raises Lua's own
            // memory error here.
            guard->m_stop = MemoryLimit;
            lua_newuserdata(L, 1);
        }
    }

    void RunGuard::hook(lua_State* L, lua_Debug* ar)
    {
        Q_UNUSED(ar)
        RunGuard* guard = of(L);
        if (!guard)
            return;
        guard->checkRun(L);
        // A thread left checking every instruction by an earlier run goes back to the usual pace.
        if (lua_gethookcount(L) != CheckInterval)
            lua_sethook(L, &RunGuard::hook, LUA_MASKCOUNT, CheckInterval);
    }

    RunGuard::Run::Run(lua_State* L)
        : m_guard(RunGuard::of(L))
        , m_state(L)
    {
        if (!m_guard)
            return;
        m_outermost = m_guard->m_depth == 0;
        ++m_guard->m_depth;
        if (!m_outermost)
            return;
        m_guard->m_stop = NotStopped;
        m_guard->m_output = 0;
        m_guard->m_large = 0;
        m_guard->m_armedLimitMs = m_guard->m_runLimitMs.load(std::memory_order_relaxed);
        // The clock is read at the run's first check, a thousand instructions in at most: most
        // runs are shorter than that, and reading the clock for each of them cost the script
        // actions a few percent. The budget starts those microseconds late.
        m_guard->m_deadlineSet = false;
        // A script may have taken the hook away; each run puts it back.
        if (lua_gethook(L) != &RunGuard::hook || lua_gethookcount(L) != CheckInterval)
            lua_sethook(L, &RunGuard::hook, LUA_MASKCOUNT, CheckInterval);
        if (!m_guard->m_byteOrder) {
            // The program's locale as it is by the first run, but for its collation.
            const locale_t copy = ::duplocale(LC_GLOBAL_LOCALE);
            m_guard->m_byteOrder = copy ? ::newlocale(LC_COLLATE_MASK, "C", copy) : locale_t(0);
            if (copy && !m_guard->m_byteOrder)
                ::freelocale(copy);
        }
        m_guard->m_outsideLocale = m_guard->m_byteOrder ? ::uselocale(m_guard->m_byteOrder) : locale_t(0);
        {
            std::lock_guard<std::mutex> lock(m_guard->m_threadMutex);
            m_guard->m_pokeMain = m_guard->m_main;
            m_guard->m_pokeRunning = L;
            m_guard->m_overdue.store(false);
            m_guard->m_watchedLimitMs.store(m_guard->m_armedLimitMs);
            m_guard->m_runSerial.fetch_add(1);
        }
        m_previousHere = runningHere;
        runningHere = m_guard;
        if (m_guard->m_armedLimitMs > 0 && !m_guard->m_watched) {
            m_guard->m_watched = true;
            Watchdog::instance().watch(m_guard);
        }
    }

    RunGuard::Run::~Run()
    {
        if (!m_guard)
            return;
        if (m_outermost)
            waitWhileHeld();
        --m_guard->m_depth;
        if (!m_outermost)
            return;
        {
            std::lock_guard<std::mutex> lock(m_guard->m_threadMutex);
            m_guard->m_runSerial.fetch_add(1);
            m_guard->m_pokeMain = nullptr;
            m_guard->m_pokeRunning = nullptr;
            m_guard->m_overdue.store(false);
        }
        runningHere = m_previousHere;
        if (m_guard->m_outsideLocale)
            ::uselocale(m_guard->m_outsideLocale);
        m_guard->m_output = 0;
        m_guard->m_groups.clear();
    }

    void RunGuard::Run::finished(int status)
    {
        if (!m_guard || !m_outermost)
            return;
        const bool capReached = m_guard->m_stop == MemoryLimit;
        m_guard->m_lastStop = status == 0 ? NotStopped : m_guard->m_stop;
        m_text
            = status == 0 ? QByteArray() : RunGuard::stopText(m_guard->m_lastStop, m_guard->m_armedLimitMs);
        m_guard->m_stop = NotStopped;
        // Whatever a stopped run started goes with it (a run that ended by itself may leave a
        // command it started in the background running, as the shell would).
        if (m_guard->m_lastStop != NotStopped) {
            for (int group : m_guard->m_groups)
                ::kill(-group, SIGKILL);
            m_guard->m_groups.clear();
        }
        // What a script filled up to the cap is garbage now unless it kept it, even when the script
        // caught the error itself: give it back before the next run needs it.
        if (capReached)
            lua_gc(m_state, LUA_GCCOLLECT, 0);
    }

} // namespace Script
} // namespace Nortavex
