#include "desktopjobs.h"

#include "shared/target.h"
#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"

#include "windowactionslogging.h"
#include <QDebug>
#include <QHash>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Where a finished job's second half goes; closed when its DesktopJobs goes, so that the desktop
// thread never posts to an object being destroyed.
struct DesktopJobs::Gate {
    std::mutex mutex;
    QObject* target = nullptr;
};

class DesktopJobs::Thread
{
public:
    // Jobs for different windows run on lanes of their own, so that a program that does not
    // answer holds up only the commands to it; each lane keeps its jobs' order. Windows share a
    // lane only when their names fall into the same one of these.
    static constexpr uint Lanes = 64;

    // The plug-in's one set of lanes, shared by every DesktopJobs while any of them lives.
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

    Thread() = default;

    ~Thread()
    {
        std::deque<std::function<void()>> dropped;
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            for (Lane& lane : m_lanes) {
                for (auto& job : lane.jobs)
                    dropped.push_back(std::move(job));
                lane.jobs.clear();
                if (lane.thread.joinable())
                    threads.push_back(std::move(lane.thread));
            }
        }
        if (!dropped.empty())
            qCDebug(lcWindowActions) << "DesktopJobs / ending: dropping" << dropped.size() << "jobs";
        // Outside the lock: a dropped job lets its run go on as it goes.
        dropped.clear();
        // Each ends after the job it is doing, which the call limit bounds.
        for (std::thread& thread : threads)
            thread.join();
    }

    void post(const QString& key, std::function<void()> job)
    {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            const uint at = qHash(key) % Lanes;
            Lane& lane = m_lanes[at];
            lane.jobs.push_back(std::move(job));
            if (!lane.running) {
                // Its last thread has left its loop: joined at once, outside the lock.
                finished = std::move(lane.thread);
                lane.running = true;
                lane.thread = std::thread([this, at] { loop(at); });
            }
        }
        if (finished.joinable())
            finished.join();
    }

    bool stopping() const { return m_stop.load(); }

    static thread_local Thread* current;

private:
    struct Lane {
        std::deque<std::function<void()>> jobs;
        std::thread thread;
        bool running = false;
    };

    void loop(uint at)
    {
        current = this;
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                Lane& lane = m_lanes[at];
                if (m_stop.load() || lane.jobs.empty()) {
                    lane.running = false;
                    return;
                }
                job = std::move(lane.jobs.front());
                lane.jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    Lane m_lanes[Lanes];
    std::atomic<bool> m_stop { false };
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

QString DesktopJobs::laneOf(const Nortavex::Target* target)
{
    if (!target)
        return QString();
    return target->name() + QLatin1Char('\n') + target->className() + QLatin1Char('\n')
        + target->executable();
}

bool DesktopJobs::runAside(
    IZandor6* host, std::function<void()> work, std::function<void()> done, const QString& lane)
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
    m_thread->post(lane, [gate, work = std::move(work), finish = std::move(finish)]() mutable {
        work();
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->target)
            QMetaObject::invokeMethod(gate->target, std::move(finish), Qt::QueuedConnection);
    });
    return true;
}
