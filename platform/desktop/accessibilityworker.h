#pragma once

// The one thread that does every libatspi call of the process (see accessibility.h).
#include <atspi/atspi.h>

#include "desktop/accessibility.h"

#include "desktoplogging.h"

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Accessibility
{

// Every call on the bus waits at most this long for a program's answer.
constexpr int CallTimeoutMs = 500;

extern std::atomic<int> callLimitMs;

// Bus calls of the current job that got no answer (a program not answering).
extern thread_local int failedCalls;

// On a caller's thread: a call here that a program left unanswered, for AccessibilityWatch.
void noteUnanswered(int limitMs);
quint64 unansweredCount();
int unansweredLimit();
// On a caller's thread: the time left of an AccessibilityBudget around the calls (the call limit
// when there is none).
int budgetLeftMs(int limitMs);

// Inside a job, on the worker (see accessibilitysilence.h).
struct JobEnd {
    bool refused = false;
    DWORD stoppedPid = 0;
};
void startJob();
JobEnd endJob(int failed);
// On a caller's thread: whether a stopped program went on before `end`; the commands to a
// program given up on fail at once until it answers again.
bool waitWhileStopped(DWORD pid, std::chrono::steady_clock::time_point end);
void giveUp(DWORD pid);

// One thread does every libatspi call of the process, on a main context of its own that no other
// thread runs: a reply can only be read by the thread that waits for it, and no object is used
// while another thread's loop handles its program going away. Callers wait for their job a
// bounded time; a job given up on is skipped or stops at its next step.
class Worker
{
public:
    static Worker& instance()
    {
        // Never destroyed: the thread may be inside a bus call when the process ends.
        static Worker* worker = new Worker;
        return *worker;
    }

    GMainContext* context() const { return m_context; }
    // The thread is detached: its id is kept apart, known before any job is queued.
    bool onThread() const { return std::this_thread::get_id() == m_id.load(); }

    // Runs fn on the worker and waits for it at most the call limit (or what is left of the
    // caller's budget); otherwise fail, logged once. A job that acts on a program (a click) and
    // has started is waited for to its end, which its own bus calls bound: what it did is told.
    // A program that is stopped is waited for here, not on the worker, so that the commands to
    // other programs go on meanwhile; given up at the limit, it fails the commands behind at once
    // until it answers again.
    template <class R>
    R run(const char* what, const R& fail, std::function<R()> fn, bool finishStarted = false)
    {
        if (onThread())
            return fn();
        const int limit = callLimitMs.load();
        const int waitMs = budgetLeftMs(limit);
        if (waitMs <= 0) {
            givenUp(what, limit);
            return fail;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(waitMs);
        auto result = std::make_shared<R>(fail);
        std::function<void()> work = [result, fn = std::move(fn)] { *result = fn(); };
        for (;;) {
            auto job = std::make_shared<Job>();
            job->fn = work;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_queue.push_back(job);
            }
            g_main_context_wakeup(m_context);
            std::unique_lock<std::mutex> lock(job->mutex);
            bool finished = job->done.wait_until(lock, end, [&] { return job->finished; });
            if (!finished && finishStarted && job->started) {
                finished = job->done.wait_for(lock, std::chrono::milliseconds(4 * qMax(CallTimeoutMs, limit)),
                    [&] { return job->finished; });
            }
            if (!finished) {
                job->cancelled = true;
                lock.unlock();
                givenUp(what, limit);
                return fail;
            }
            lock.unlock();
            if (job->stoppedPid) {
                if (waitWhileStopped(job->stoppedPid, end)) {
                    *result = fail;
                    continue;
                }
                giveUp(job->stoppedPid);
                givenUp(what, limit);
                return fail;
            }
            // Refused at once: the program has not answered since it last left a call unanswered.
            if (job->refused) {
                givenUp(what, limit);
                return *result;
            }
            if (job->unanswered)
                noteUnanswered(qMax(CallTimeoutMs, limit));
            return *result;
        }
    }

    // Inside a job: the caller has given up on it.
    static bool cancelled() { return current && current->cancelled.load(); }

private:
    struct Job {
        std::function<void()> fn;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        // Guarded by the mutex as well.
        bool started = false;
        // Some of its calls got no answer: what it gives may be short.
        bool unanswered = false;
        bool refused = false;
        // Refused because its program is stopped: the caller waits for it to go on.
        DWORD stoppedPid = 0;
        std::atomic<bool> cancelled { false };
    };

    static void givenUp(const char* what, int limit)
    {
        qCWarning(lcDesktop).noquote()
            << QStringLiteral("Accessibility / %1: no answer within %2 ms, given up")
                   .arg(QLatin1String(what))
                   .arg(limit);
        noteUnanswered(limit);
    }

    Worker()
        : m_context(g_main_context_new())
    {
        // Before the library or anything else here touches libdbus: its objects are used from
        // this thread and from the callers' (a closed connection's last reference).
        dbus_threads_init_default();
        std::thread thread([this] { loop(); });
        m_id = thread.get_id();
        thread.detach();
    }

    void loop()
    {
        g_main_context_push_thread_default(m_context);
        for (;;) {
            // The bus's events (which keep the remembered answers current) between jobs.
            g_main_context_iteration(m_context, TRUE);
            for (;;) {
                std::shared_ptr<Job> job;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_queue.empty())
                        break;
                    job = m_queue.front();
                    m_queue.pop_front();
                }
                bool run = false;
                {
                    std::lock_guard<std::mutex> lock(job->mutex);
                    run = !job->cancelled;
                    job->started = run;
                }
                if (run) {
                    current = job.get();
                    failedCalls = 0;
                    startJob();
                    job->fn();
                    job->unanswered = failedCalls > 0;
                    const JobEnd end = endJob(failedCalls);
                    job->refused = end.refused;
                    job->stoppedPid = end.stoppedPid;
                    current = nullptr;
                    afterJob();
                }
                {
                    std::lock_guard<std::mutex> lock(job->mutex);
                    job->finished = true;
                }
                job->done.notify_all();
            }
        }
    }

    static void afterJob();

    GMainContext* m_context;
    std::atomic<std::thread::id> m_id;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Job>> m_queue;
    static thread_local Job* current;
};

} // namespace Accessibility
