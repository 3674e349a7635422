// The event stream with 0, 1, 10 and 32 front ends logged in over 127.0.0.1: each front end is a
// real TCP client on a thread of its own kind (one thread for all of them) that speaks the login
// and reads and decodes every frame the back end sends, counting the rows of its Log (events sent,
// node runs, log lines). The engine and its wire server run on the benchmark's main thread, as the
// back end's thread does. A stream is 1,024 events triggered at once; each event runs one test
// command, which logs a line: four rows per event for every front end.
// Counters: the main thread's CPU time per event (the thread's own CPU clock, so the front ends'
// reading is not in it) and the wall time from the first trigger until every front end has every
// row of the stream.
#include "benchengine.h"
#include "shared/engineserver.h"
#include "shared/framereader.h"
#include "shared/nodes.h"
#include "shared/wireprotocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Nortavex;

namespace
{

constexpr qint64 TestDeviceId = 9001;
constexpr int StreamEvents = 1024;
const QString Password = QStringLiteral("bench-password");

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One front end: a blocking login, then non-blocking reads of every frame.
struct FrontEnd {
    int fd = -1;
    FrameReader reader { Wire::MaxFrameSize };
    std::atomic<qint64> rows { 0 };
    bool broken = false;

    ~FrontEnd()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool readFrame(Wire::Decoded& decoded)
    {
        QByteArray payload;
        while (!reader.next(payload)) {
            char buffer[65536];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !reader.append(QByteArray(buffer, int(got))))
                return false;
        }
        decoded = Wire::decode(payload);
        return decoded.ok;
    }

    bool sendAll(const QByteArray& bytes)
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t put
                = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            done += put;
        }
        return true;
    }

    bool logIn(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        timeval limit { 10, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        Wire::Decoded hello;
        if (!readFrame(hello) || hello.kind != Wire::Hello)
            return false;
        const QByteArray nonce = Wire::randomNonce();
        if (!sendAll(Wire::loginFrame(nonce,
                Wire::proof(QStringLiteral("client"), Password, hello.nonce, nonce, hello.id, QByteArray()),
                QStringLiteral("bench front end"), QStringLiteral("6.0"))))
            return false;
        Wire::Decoded welcome;
        return readFrame(welcome) && welcome.kind == Wire::Welcome;
    }

    // Takes what has arrived; false when the connection ended.
    bool take()
    {
        char buffer[256 * 1024];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0)
                return false;
            if (got < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (!reader.append(QByteArray(buffer, int(got))))
                return false;
            QByteArray payload;
            qint64 counted = 0;
            while (reader.next(payload)) {
                const Wire::Decoded frame = Wire::decode(payload);
                if (!frame.ok)
                    return false;
                if (frame.kind == Wire::Message && frame.topic == QLatin1String("core.")
                    && (frame.text2 == QLatin1String("eventSent") || frame.text2 == QLatin1String("logSent")
                        || frame.text2 == QLatin1String("nodeExecuted")))
                    ++counted;
            }
            rows.fetch_add(counted, std::memory_order_release);
        }
    }
};

// The front ends and the thread that reads for all of them. When every one has `target` rows it
// calls `reached` once (on its own thread) until the target is set again.
class FrontEnds
{
public:
    FrontEnds(quint16 port, int count, std::function<void()> reached)
        : m_reached(std::move(reached))
    {
        m_thread = std::thread([this, port, count] { run(port, count); });
    }
    ~FrontEnds()
    {
        m_stop = true;
        m_thread.join();
    }
    bool loggedIn() const { return m_loggedIn; }
    bool failed() const { return m_failed; }
    void setTarget(qint64 target)
    {
        m_told = false;
        m_target = target;
    }
    qint64 fewestRows() const
    {
        qint64 fewest = std::numeric_limits<qint64>::max();
        for (const auto& frontEnd : m_frontEnds)
            fewest = qMin(fewest, frontEnd->rows.load(std::memory_order_acquire));
        return m_frontEnds.empty() ? 0 : fewest;
    }

private:
    void run(quint16 port, int count)
    {
        // One after the other: a place may have only a few connections waiting for their login.
        for (int i = 0; i < count; ++i) {
            auto frontEnd = std::make_unique<FrontEnd>();
            if (!frontEnd->logIn(port)) {
                m_failed = true;
                m_reached();
                return;
            }
            m_frontEnds.push_back(std::move(frontEnd));
        }
        m_loggedIn = true;
        m_reached();
        std::vector<pollfd> fds;
        for (const auto& frontEnd : m_frontEnds)
            fds.push_back(pollfd { frontEnd->fd, POLLIN, 0 });
        while (!m_stop) {
            if (::poll(fds.data(), nfds_t(fds.size()), 20) < 0 && errno != EINTR)
                break;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents != 0 && !m_frontEnds[i]->take() && !m_failed) {
                    m_failed = true;
                    m_reached();
                }
            }
            const qint64 target = m_target;
            if (target > 0 && !m_told && fewestRows() >= target) {
                m_told = true;
                m_reached();
            }
        }
    }

    std::function<void()> m_reached;
    std::vector<std::unique_ptr<FrontEnd>> m_frontEnds;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_loggedIn { false };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_told { false };
    std::atomic<qint64> m_target { 0 };
};

void frontEndsStream(benchmark::State& state)
{
    const int frontEndCount = int(state.range(0));
    ZandorBench::EngineSetup setup;
    setup.pluginDirectory = QStringLiteral(ZANDOR_TEST_PLUGIN_DIR);
    setup.enabledDevices = { quint64(TestDeviceId) };
    ZandorBench::BenchEngine bench(setup);
    if (bench.failure()) {
        state.SkipWithError(bench.failure());
        return;
    }
    const QString target = QStringLiteral("the event");
    const FileNodePtr file = ZandorBench::eventMacros(10, [&](int i, EventNode& event, CommandNode& command) {
        event.setEventString(i == 5 ? target : QStringLiteral("event %1").arg(i));
        event.setDevice(TestDeviceId);
        command.setActionType(TestDeviceId);
        command.setActionSubType(1);
        command.action()->setiValue1(QStringLiteral("2"));
    });
    bench.engine().tree().addFile(file);

    EngineServer server(bench.engine().hub());
    server.setPassword(Password);
    server.setIdentity(QStringLiteral("bench-server"), QStringLiteral("bench"), QStringLiteral("6.0"));
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("the wire server does not listen");
        return;
    }

    QEventLoop loop;
    qint64 done = 0;
    qint64 until = 0;
    bool frontEndsReached = true;
    QObject waiter;
    auto check = [&] {
        if (done >= until && frontEndsReached)
            loop.quit();
    };
    QObject::connect(&bench.engine(), &Engine::eventProcessed, &waiter, [&](const Event&) {
        ++done;
        check();
    });
    std::unique_ptr<FrontEnds> frontEnds;
    if (frontEndCount > 0) {
        frontEndsReached = false;
        frontEnds = std::make_unique<FrontEnds>(
            server.serverPort(), frontEndCount, [&waiter, &frontEndsReached, &check] {
                QMetaObject::invokeMethod(
                    &waiter,
                    [&] {
                        frontEndsReached = true;
                        check();
                    },
                    Qt::QueuedConnection);
            });
        loop.exec();
        if (!frontEnds->loggedIn() || frontEnds->failed()) {
            state.SkipWithError("a front end could not log in");
            return;
        }
    }

    qint64 rowsPerEvent = 0;
    auto stream = [&]() -> bool {
        const qint64 before = frontEnds ? frontEnds->fewestRows() : 0;
        until = done + StreamEvents;
        if (frontEnds) {
            frontEndsReached = false;
            // The first stream learns how many rows an event makes: it waits for the engine, then
            // for the rows to stop growing.
            frontEnds->setTarget(rowsPerEvent > 0 ? before + rowsPerEvent * StreamEvents : 0);
        }
        for (int i = 0; i < StreamEvents; ++i)
            bench.engine().triggerEvent(target, int(TestDeviceId), {}, 1);
        if (rowsPerEvent == 0 && frontEnds)
            frontEndsReached = true;
        loop.exec();
        return !frontEnds || !frontEnds->failed();
    };

    if (!stream()) {
        state.SkipWithError("a front end lost its connection");
        return;
    }
    if (frontEnds) {
        // Every row of the first stream has arrived once none has come for a quarter of a second
        // (the main thread sleeps meanwhile, leaving the core to the front ends).
        qint64 last = -1;
        for (int round = 0; round < 40; ++round) {
            QEventLoop pause;
            QTimer::singleShot(250, &pause, &QEventLoop::quit);
            pause.exec();
            const qint64 now = frontEnds->fewestRows();
            if (now == last)
                break;
            last = now;
        }
        rowsPerEvent = frontEnds->fewestRows() / StreamEvents;
        if (rowsPerEvent <= 0) {
            state.SkipWithError("the front ends got no rows");
            return;
        }
    }

    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double started = threadCpuSeconds();
        if (!stream()) {
            state.SkipWithError("a front end lost its connection");
            return;
        }
        cpu += threadCpuSeconds() - started;
        wall += double(clock.nsecsElapsed()) * 1e-9;
    }
    const double events = double(state.iterations()) * StreamEvents;
    state.counters["engine CPU us/event"] = cpu / events * 1e6;
    state.counters["wall us/event"] = wall / events * 1e6;
    state.counters["wall ms/stream"] = wall / double(state.iterations()) * 1e3;
    state.counters["rows/event"] = double(rowsPerEvent);
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(frontEndsStream)->Arg(0)->Arg(1)->Arg(10)->Arg(32)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return ZandorBench::benchMain(argc, argv, true);
}
