#pragma once
#include "script/luaapi.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <locale.h>
#include <mutex>
#include <vector>

namespace Nortavex
{
namespace Script
{

    // Limits of one Lua state: a time budget per run, checked by a count hook, and a cap on the
    // state's memory, enforced by its allocator. The guard is the allocator's user data, so any
    // thread of the state (coroutines too) finds it. A run is the outermost protected call made
    // through luaP_pcall; calls nested in it share its budget. Outside a run nothing is refused,
    // so that the host's own unprotected calls never meet a Lua error.
    //
    // One instruction may work long (a comparison or a library call on long strings), so a
    // thousand of them between two counts of the hook can hold a run far past its limit: a
    // watchdog thread that sees a run go on past its limit makes the state check at its next
    // instruction. During a run strings compare byte by byte (the C collation, other locale
    // categories as they are): the collation of a locale takes seconds on long strings inside one
    // instruction, where nothing can end it.
    class RunGuard
    {
    public:
        enum Stop { NotStopped, TimeLimit, MemoryLimit, Termination };

        RunGuard();
        ~RunGuard();
        RunGuard(const RunGuard&) = delete;
        RunGuard& operator=(const RunGuard&) = delete;

        // A new state that allocates through this guard and carries its hook; null on failure.
        lua_State* newState();
        // The guard of a state made by newState(); null for any other state.
        static RunGuard* of(lua_State* L);

        // 0 turns the time budget off. Both may change at any time, from any thread.
        void setRunLimit(int milliseconds) { m_runLimitMs.store(qMax(0, milliseconds)); }
        int runLimit() const { return m_runLimitMs.load(); }
        void setMemoryLimit(qint64 bytes) { m_memoryLimit.store(qMax<qint64>(0, bytes)); }
        qint64 memoryLimit() const { return m_memoryLimit.load(); }
        std::size_t memoryInUse() const { return m_used; }

        // Why the last run ended early, if it did.
        Stop lastStop() const { return m_lastStop; }

        // What the run path of the state's owner keeps for every run, found with the guard
        // instead of by a registry lookup; reset by newState(). Touched only by whoever holds the
        // state.
        struct RunSlots {
            // The chunk cache's table of the state (null until made, and after it is freed).
            void* chunks = nullptr;
            // The registry reference of the message handler every run is called with.
            int handlerRef = LUA_NOREF;
            // Finalizers queued since they last ran.
            int pendingFinalizers = 0;
        };
        // Those of a state made by newState(); null for any other state.
        static RunSlots* runSlotsOf(lua_State* L)
        {
            RunGuard* guard = of(L);
            return guard ? &guard->m_runSlots : nullptr;
        }

        // Called by the state's owner before lua_close: the watchdog touches it no more.
        void stateClosing();
        // The Lua thread that runs now (a coroutine resumed, or the main thread again), for the
        // watchdog to stop; call with null when the thread given earlier is left.
        static void setRunningThread(lua_State* L, lua_State* running);
        // For the Lua library's string comparisons: whether the run on this thread must end, in
        // which case its next instruction ends it (no Lua error may be raised where they ask).
        static bool comparisonsMustEnd();

        // Async-signal-safe: every run from now on ends at its next check.
        static void requestTermination();
        static bool terminationRequested();
        // For the program's last moments: a run that reaches a check or its end from now on
        // waits there until the process ends, so that another thread may write the state's
        // owner's data meanwhile.
        static void holdRuns();

        // For C functions that may work long without running Lua (where the count hook never
        // fires): ends the run of the state, as the hook would, when its time is up or the program
        // ends; returns otherwise. Call only where a Lua error may be raised (no C++ object alive
        // that needs its destructor).
        static void check(lua_State* L);
        // Whether check() would end the run now, for C functions that must clean up first.
        static bool due(lua_State* L);
        // Whether a run of the state is under way.
        static bool inRun(lua_State* L);
        // A process group a script started (os.execute, io.popen): when the current run is
        // stopped (time, memory cap, termination) the whole group is killed, so that nothing a
        // stopped run started outlives it.
        static void addProcessGroup(lua_State* L, int group);
        // Children a script started and no call waits for (a command's shell behind its pipe):
        // reaped by the watchdog thread as soon as they end, whether their pipe is still open,
        // closed, or its state gone. watchChild gives the child's handle (never 0); the others
        // take it, and all may be called from any thread.
        static quint64 watchChild(int pid);
        // Whether the child has ended (reaped now, or before).
        static bool childEnded(quint64 child);
        // Kills the child's process group and waits for the child, unless it has ended.
        static void killChild(quint64 child);
        // Nobody asks about the child any more: its record goes once it is reaped.
        static void releaseChild(quint64 child);
        // Console output of the current run counts against the memory cap until the run ends (it
        // waits in queues outside the state meanwhile). Ends the run with "not enough memory" when
        // the cap is passed; outside a run, does nothing.
        static void chargeOutput(lua_State* L, std::size_t bytes);

        // One protected call: the outermost arms the budget, and ends the run afterwards.
        class Run
        {
        public:
            explicit Run(lua_State* L);
            ~Run();
            Run(const Run&) = delete;
            Run& operator=(const Run&) = delete;
            // Call with the status of lua_pcall.
            void finished(int status);
            // After finished(): why the outermost run was ended by time or termination, else empty.
            QByteArray stopText() const { return m_text; }

        private:
            RunGuard* m_guard;
            lua_State* m_state;
            RunGuard* m_previousHere = nullptr; // the guard of this thread's run before this one
            bool m_outermost = false;
            QByteArray m_text;
        };

        // Instructions between two checks of the clock.
        static constexpr int CheckInterval = 1000;
        // Allocations from this size on check the clock too.
        static constexpr std::size_t LargeBlock = 64 * 1024;
        static constexpr std::size_t LargeBlocksBeforeClock = 64 * 1024 * 1024;

        // The watchdog's look at the runs and the children, every this many milliseconds.
        static constexpr int WatchdogTickMs = 50;

    private:
        friend class Watchdog;
        static void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
        static void hook(lua_State* L, lua_Debug* ar);
        void checkRun(lua_State* L);
        bool isDue();
        void stop(lua_State* L, Stop why);
        static QByteArray stopText(Stop why, int limitMs);

        std::atomic<int> m_runLimitMs { 5000 };
        std::atomic<qint64> m_memoryLimit { qint64(512) * 1024 * 1024 };
        // The rest is only touched by whoever holds the state.
        std::size_t m_used = 0;
        RunSlots m_runSlots;
        std::size_t m_output = 0; // console bytes of the current run
        std::size_t m_large = 0; // bytes the current run allocated in large blocks
        int m_depth = 0;
        int m_armedLimitMs = 0;
        std::chrono::steady_clock::time_point m_deadline;
        bool m_deadlineSet = false; // taken at the run's first check, not at its start
        Stop m_stop = NotStopped;
        Stop m_lastStop = NotStopped;
        lua_State* m_main = nullptr;
        std::vector<int> m_groups; // process groups the current run started
        bool m_watched = false;
        locale_t m_byteOrder = locale_t(0); // the locale of runs: the program's, C collation
        locale_t m_outsideLocale = locale_t(0); // the thread's own while a run goes on

        // Shared with the watchdog.
        std::atomic<unsigned> m_runSerial { 0 }; // odd while a run goes on
        std::atomic<int> m_watchedLimitMs { 0 };
        std::atomic<bool> m_overdue { false };
        std::mutex m_threadMutex; // guards the two below against the watchdog
        lua_State* m_pokeMain = nullptr; // set while a run goes on
        lua_State* m_pokeRunning = nullptr;
        // The watchdog's own.
        unsigned m_seenSerial = 0;
        std::chrono::steady_clock::time_point m_seenSince;
    };

} // namespace Script
} // namespace Nortavex
