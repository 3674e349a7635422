#include "desktopjobs.h"

#include "shared/target.h"
#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"

#include "windowactionslogging.h"
#include <QDebug>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Where a finished job's second half goes; closed when its DesktopJobs goes, so that the desktop
// thread never posts to an object being destroyed.
struct DesktopJobs::Gate {
    std::mutex mutex;
    QObject* target = nullptr;
};

class DesktopJobs::Thread
{
public:
    // The plug-in's one thread, shared by every DesktopJobs while any of them lives.
    static std::shared_ptr<Thread> shared()
    {
        static std::mutex mutex;
        static std::weak_ptr<Thread> current;
        std::lock_guard<std::mutex> lock(mutex);
        std::shared_ptr<Thread> thread = current.lock();
        if (!thread) {
            thread = std::make_shared<Thread>();
            current = thread;
        }
        return thread;
    }

    Thread()
        : m_thread([this] { loop(); })
    {
    }

    ~Thread()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            dropped.swap(m_jobs);
        }
        m_wake.notify_all();
        if (!dropped.empty())
            qCDebug(lcWindowActions) << "DesktopJobs / ending: dropping" << dropped.size() << "jobs";
        // Outside the lock: a dropped job lets its run go on as it goes.
        dropped.clear();
        m_thread.join();
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    bool stopping() const { return m_stop.load(); }

    static thread_local Thread* current;

private:
    void loop()
    {
        current = this;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop.load() || !m_jobs.empty(); });
                if (m_stop.load())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

thread_local DesktopJobs::Thread* DesktopJobs::Thread::current = nullptr;

namespace
{
// Lets the suspended run go on when the job's second half is over, or when it is dropped.
struct Resumer {
    Resumer(IZandor6Private* host, quint64 token)
        : host(host)
        , token(token)
    {
    }
    Resumer(const Resumer&) = delete;
    Resumer& operator=(const Resumer&) = delete;
    ~Resumer()
    {
        host->resumeRun(token);
        host->deref();
    }
    IZandor6Private* host;
    quint64 token;
};
} // namespace

DesktopJobs::DesktopJobs(QObject* parent)
    : QObject(parent)
    , m_gate(std::make_shared<Gate>())
{
    m_gate->target = this;
}

DesktopJobs::~DesktopJobs()
{
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->target = nullptr;
    }
    m_thread.reset();
}

bool DesktopJobs::needsBus(const Nortavex::Target* target)
{
    return target
        && (target->matchBy() & (Nortavex::Target::MatchChildTitle | Nortavex::Target::MatchChildClass));
}

std::shared_ptr<Nortavex::Target> DesktopJobs::copyTarget(const Nortavex::Target* target)
{
    auto copy = std::make_shared<Nortavex::Target>();
    if (target)
        copy->assign(*target);
    return copy;
}

bool DesktopJobs::cancelled()
{
    return Thread::current && Thread::current->stopping();
}

bool DesktopJobs::runAside(IZandor6* host, std::function<void()> work, std::function<void()> done)
{
    auto* engine = host
        ? static_cast<IZandor6Private*>(host->queryInterface(IZandor6Private::interfaceId, this))
        : nullptr;
    if (!engine)
        return false;
    const quint64 token = engine->suspendRun();
    if (!token || token == IZandor6Private::RunsFull) {
        engine->deref();
        // Too many runs wait already: the engine has told the Log, and the command fails.
        return token == IZandor6Private::RunsFull;
    }
    auto resumer = std::make_shared<Resumer>(engine, token);
    std::function<void()> finish = [done = std::move(done), resumer]() { done(); };
    resumer.reset();
    if (!m_thread)
        m_thread = Thread::shared();
    std::shared_ptr<Gate> gate = m_gate;
    m_thread->post([gate, work = std::move(work), finish = std::move(finish)]() mutable {
        work();
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->target)
            QMetaObject::invokeMethod(gate->target, std::move(finish), Qt::QueuedConnection);
    });
    return true;
}
