#pragma once

// The one thread that does every libatspi call of the process (see accessibility.h).
#include <atspi/atspi.h>

#include "desktop/accessibility.h"

#include "desktoplogging.h"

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
    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Runs fn on the worker and waits for it at most the call limit; otherwise fail, logged once.
    template <class R> R run(const char* what, const R& fail, std::function<R()> fn)
    {
        if (onThread())
            return fn();
        auto result = std::make_shared<R>(fail);
        auto job = std::make_shared<Job>();
        job->fn = [result, fn = std::move(fn)] { *result = fn(); };
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(job);
        }
        g_main_context_wakeup(m_context);
        const int limit = callLimitMs.load();
        std::unique_lock<std::mutex> lock(job->mutex);
        if (!job->done.wait_for(lock, std::chrono::milliseconds(limit), [&] { return job->finished; })) {
            job->cancelled = true;
            lock.unlock();
            qCWarning(lcDesktop).noquote()
                << QStringLiteral("Accessibility / %1: no answer within %2 ms, given up")
                       .arg(QLatin1String(what))
                       .arg(limit);
            noteUnanswered(limit);
            return fail;
        }
        if (job->unanswered)
            noteUnanswered(qMax(CallTimeoutMs, limit));
        return *result;
    }

    // Inside a job: the caller has given up on it.
    static bool cancelled() { return current && current->cancelled.load(); }

private:
    struct Job {
        std::function<void()> fn;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        // Some of its calls got no answer: what it gives may be short.
        bool unanswered = false;
        std::atomic<bool> cancelled { false };
    };

    Worker()
        : m_context(g_main_context_new())
    {
        m_thread = std::thread([this] { loop(); });
        m_thread.detach();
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
                if (!job->cancelled) {
                    current = job.get();
                    failedCalls = 0;
                    job->fn();
                    job->unanswered = failedCalls > 0;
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
    std::thread m_thread;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Job>> m_queue;
    static thread_local Job* current;
};

} // namespace Accessibility
