// Round trips over the engine's real wire on 127.0.0.1: a front-end connection, the server with
// its login and framing, and (where the services exist) a real engine request.
#include "shared/backend.h"
#include "shared/corecommunications.h"
#include "shared/engine.h"
#include "shared/engineserver.h"
#include "shared/engineservice.h"
#include "shared/framereader.h"
#include "shared/kvstore.h"
#include "shared/messagecodec.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "shared/zandorconnection.h"

#if __has_include("shared/zdlcommunications.h")
#include "shared/zdlcommunications.h"
#define BENCH_HAS_ZDL 1
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <atomic>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

using namespace Nortavex;

namespace
{

const QString Password = QStringLiteral("bench-password");

class EchoService : public EngineService
{
public:
    explicit EchoService(EngineHub& hub)
        : EngineService(QStringLiteral("test."), hub)
    {
    }
    void handleRequest(
        ClientId client, const QString& requester, const QString& operation, const QByteArray& bytes) override
    {
        answer(client, requester, operation, bytes);
    }
};

ZandorConnection* connectClient(quint16 port, const QString& password, QObject* parent)
{
    auto* client = new ZandorConnection(
        QString(), QStringLiteral("bench"), QString(), QString(), QStringLiteral("6.0.0.94"), parent);
    for (const char* topic : { "core.", "lua.", "zdl.", "plugin.", "dm.", "kv.", "test." })
        client->addTopic(QString::fromLatin1(topic));
    bool up = false;
    QObject::connect(client, &ZandorConnection::connectedToServer, [&up] { up = true; });
    client->connectToServer(false, { QStringLiteral("127.0.0.1") }, port, password);
    while (!up)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return client;
}

// One message out to the server's echo service and its answer back.
void BM_EchoRoundTrip(benchmark::State& state)
{
    EngineHub hub;
    EchoService service(hub);
    EngineServer server(hub);
    server.setPassword(Password);
    server.listen(QHostAddress::LocalHost, 0);
    QObject owner;
    ZandorConnection* client = connectClient(server.serverPort(), Password, &owner);
    int answers = 0;
    QObject::connect(client, &ZandorConnection::incoming, &owner, [&answers] { ++answers; });
    const QByteArray payload(int(state.range(0)), 'p');
    for (auto _ : state) {
        const int before = answers;
        client->outgoing(QStringLiteral("test."), payload, QStringLiteral("{r}"), QStringLiteral("echo"));
        while (answers == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetBytesProcessed(state.iterations() * payload.size() * 2);
}
BENCHMARK(BM_EchoRoundTrip)->Arg(64)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Connect and log in (challenge, two HMACs) until connectedToServer.
void BM_ConnectAndLogin(benchmark::State& state)
{
    EngineHub hub;
    EngineServer server(hub);
    server.setPassword(Password);
    server.listen(QHostAddress::LocalHost, 0);
    for (auto _ : state) {
        QObject owner;
        connectClient(server.serverPort(), Password, &owner);
    }
}
BENCHMARK(BM_ConnectAndLogin)->Unit(benchmark::kMicrosecond);

// The same with the check that the peer's socket belongs to this user, as with the shipped password.
void BM_ConnectAndLoginSameUser(benchmark::State& state)
{
    EngineHub hub;
    EngineServer server(hub);
    server.setPassword(Password);
    server.setSameUserOnly(true);
    server.listen(QHostAddress::LocalHost, 0);
    for (auto _ : state) {
        QObject owner;
        connectClient(server.serverPort(), Password, &owner);
    }
}
BENCHMARK(BM_ConnectAndLoginSameUser)->Unit(benchmark::kMicrosecond);

// A real back end with its engine.
struct BackendFixture {
    QTemporaryDir home;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Backend> backend;
    quint16 port = 0;
    // `storeLength`: the key-value store's ceiling in characters (0: as shipped).
    explicit BackendFixture(int storeLength = 0)
    {
        qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
        QDir().mkpath(home.filePath(QStringLiteral("data")));
        settings = std::make_unique<Settings>(home.filePath(QStringLiteral("app")),
            home.filePath(QStringLiteral("data")), QStringLiteral("bench"), QStringLiteral("bench"), true);
        settings->setZandorComPassword(Password);
        settings->setZandorComPort(0);
        if (storeLength > 0)
            settings->setValue(QStringLiteral("kvMaxTotalLength"), storeLength);
        backend = std::make_unique<Backend>(*settings);
        port = backend->init();
    }
};

// core. settings request → settings answer, through the engine's core service.
void BM_CoreSettingsRoundTrip(benchmark::State& state)
{
    BackendFixture fixture;
    if (!fixture.port) {
        state.SkipWithError("back end did not start");
        return;
    }
    QObject owner;
    ZandorConnection* client = connectClient(fixture.port, Password, &owner);
    CoreCommunications core(&owner);
    QObject::connect(&core, &CoreCommunications::outgoing, client, &ZandorConnection::outgoing);
    QObject::connect(client, &ZandorConnection::incoming, &core, &CoreCommunications::incoming);
    int answers = 0;
    QObject::connect(&core, &CoreCommunications::settings, &owner, [&answers] { ++answers; });
    for (auto _ : state) {
        const int before = answers;
        core.settingsRequest();
        while (answers == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_CoreSettingsRoundTrip)->Unit(benchmark::kMicrosecond);

// The process's peak resident memory so far, in MiB (0 where the kernel does not say).
double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The login a raw front end sends when the server's hello comes.
void answerHello(QTcpSocket& socket, const Wire::Decoded& hello)
{
    const QByteArray nonce = Wire::randomNonce();
    socket.write(Wire::loginFrame(nonce,
        Wire::proof(QStringLiteral("client"), Password, hello.nonce, nonce, hello.id, QByteArray()),
        QStringLiteral("bench"), QStringLiteral("1")));
}

// A front end that logs in and then takes 64 KiB every two seconds: what waits for it stays in
// the back end.
class SlowReader : public QObject
{
public:
    QTcpSocket socket;
    FrameReader reader { Wire::MaxFrameSize };
    bool welcome = false;

    explicit SlowReader(quint16 port)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            if (welcome)
                return;
            reader.append(socket.readAll());
            QByteArray payload;
            while (!welcome && reader.next(payload)) {
                const Wire::Decoded frame = Wire::decode(payload);
                if (frame.kind == Wire::Hello) {
                    answerHello(socket, frame);
                } else if (frame.kind == Wire::Welcome) {
                    welcome = true;
                    socket.setReadBufferSize(64 * 1024);
                }
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void take() { socket.read(64 * 1024); }
};

// Front ends logged in one after the other (a place may have only a few connections waiting for
// their login), each asking four times for the whole key-value store and taking 64 KiB every two
// seconds.
class SlowReaders : public QObject
{
public:
    QList<SlowReader*> readers;
    QTimer pace;

    SlowReaders(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* reader = new SlowReader(port);
            reader->setParent(this);
            readers.append(reader);
            while (!reader->welcome)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        for (SlowReader* reader : qAsConst(readers)) {
            for (int i = 0; i < 4; ++i)
                reader->socket.write(Wire::messageFrame(QStringLiteral("kv."), packArgs(QStringLiteral("*")),
                    QStringLiteral("{r}"), QStringLiteral("preload")));
        }
        connect(&pace, &QTimer::timeout, this, [this] {
            for (SlowReader* reader : qAsConst(readers))
                reader->take();
        });
        pace.start(2000);
    }
};

// 24 front ends each ask for four answers of about 60 MiB (a key-value preload of everything) and
// take 64 KiB every two seconds. Reports the most that waited unsent at once, the process's peak
// resident memory and how many of the readers are still served.
void BM_SlowReadersUnsentPeak(benchmark::State& state)
{
    for (auto _ : state) {
        BackendFixture fixture;
        if (!fixture.port) {
            state.SkipWithError("back end did not start");
            return;
        }
        KVStore& kv = fixture.backend->engine()->kvStore();
        for (int i = 0; i < 30; ++i)
            kv.setValue(QStringLiteral("value %1").arg(i), QString(1024 * 1024, QLatin1Char('a' + i % 26)));
        SlowReaders slow(fixture.port, 24);
        qint64 peakUnsent = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < state.range(0) * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            peakUnsent = qMax(peakUnsent, fixture.backend->server()->unsentBytes());
        }
        state.counters["peak_unsent_MiB"] = double(peakUnsent) / (1024 * 1024);
        state.counters["peak_rss_MiB"] = peakResidentMiB();
        state.counters["front_ends_left"] = double(fixture.backend->server()->authenticatedCount());
    }
}
BENCHMARK(BM_SlowReadersUnsentPeak)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

// A real back end on a thread of its own, as in process: what holds its thread keeps every front
// end waiting. It tells the longest its event loop went without turning.
class BackendThread : public QThread
{
public:
    // `storeLength`: the key-value store's ceiling; `fill` runs on the back end's thread first.
    BackendThread(int storeLength, std::function<void(KVStore&)> fill)
        : m_storeLength(storeLength)
        , m_fill(std::move(fill))
    {
        qputenv("XDG_RUNTIME_DIR", m_home.path().toLocal8Bit());
    }
    ~BackendThread() override
    {
        quit();
        wait();
    }
    quint16 startBackend()
    {
        start();
        QMutexLocker lock(&m_mutex);
        while (!m_published)
            m_ready.wait(&m_mutex);
        return m_port;
    }
    void resetLongestGap() { m_longestGapMs = 0; }
    qint64 longestGapMs() const { return m_longestGapMs; }

protected:
    void run() override
    {
        const QString data = m_home.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        Settings settings(m_home.filePath(QStringLiteral("app")), data, QStringLiteral("bench"),
            QStringLiteral("bench"), true);
        settings.setZandorComPassword(Password);
        settings.setZandorComPort(0);
        settings.setValue(QStringLiteral("kvMaxTotalLength"), m_storeLength);
        Backend backend(settings);
        const quint16 port = backend.init();
        if (port) {
            m_fill(backend.engine()->kvStore());
            backend.engine()->kvStore().save();
        }
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QElapsedTimer since;
        QObject::connect(&tick, &QTimer::timeout, [this, &since] {
            const qint64 gap = since.restart();
            if (gap > m_longestGapMs)
                m_longestGapMs = gap;
        });
        since.start();
        tick.start(1);
        {
            QMutexLocker lock(&m_mutex);
            m_port = port;
            m_published = true;
            m_ready.wakeAll();
        }
        if (port)
            exec();
    }

private:
    QTemporaryDir m_home;
    int m_storeLength;
    std::function<void(KVStore&)> m_fill;
    QMutex m_mutex;
    QWaitCondition m_ready;
    bool m_published = false;
    quint16 m_port = 0;
    std::atomic<qint64> m_longestGapMs { 0 };
};

// A front end that logs in (made once it has), reads everything at once and counts the answers
// to its key-value preload: complete when the one answer, or every part announced, is in.
class PreloadReader : public QObject
{
public:
    QTcpSocket socket;
    FrameReader reader { Wire::MaxFrameSize };
    bool welcome = false;
    int partsDue = -1; // -1: nothing announced
    int answers = 0;

    explicit PreloadReader(quint16 port)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            reader.append(socket.readAll());
            QByteArray payload;
            while (reader.next(payload)) {
                const Wire::Decoded frame = Wire::decode(payload);
                if (frame.kind == Wire::Hello) {
                    answerHello(socket, frame);
                } else if (frame.kind == Wire::Welcome) {
                    welcome = true;
                } else if (frame.text1 == QLatin1String("{p}")) {
                    if (frame.text2 == QLatin1String("preloadParts")) {
                        QString pattern;
                        quint32 parts = 0;
                        unpackArgs(frame.bytes, pattern, parts);
                        partsDue = int(parts);
                    } else if (frame.text2 == QLatin1String("preload")) {
                        ++answers;
                    }
                }
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
        while (!welcome)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void preload(const QString& pattern)
    {
        socket.write(Wire::messageFrame(
            QStringLiteral("kv."), packArgs(pattern), QStringLiteral("{p}"), QStringLiteral("preload")));
    }
    bool complete() const { return partsDue < 0 ? answers >= 1 : answers >= partsDue; }
};

// A preload of the whole store, `values` values of a million characters (two MiB each on the
// wire), beside `slow` front ends that ask the same four times and take 64 KiB every two seconds:
// the longest the back end's thread went without serving anyone, the longest a good front end
// waited for a settings answer meanwhile (its reading of the preload on this thread included),
// and how long the preload took.
void BM_KvPreloadStall(benchmark::State& state)
{
    const int values = int(state.range(0));
    const int slow = int(state.range(1));
    for (auto _ : state) {
        BackendThread backend(values * (1024 * 1024 + 16), [values](KVStore& kv) {
            for (int i = 0; i < values; ++i)
                kv.setValue(
                    QStringLiteral("value %1").arg(i), QString(1024 * 1024, QLatin1Char('a' + i % 26)));
        });
        const quint16 port = backend.startBackend();
        if (!port) {
            state.SkipWithError("back end did not start");
            return;
        }
        QObject owner;
        ZandorConnection* good = connectClient(port, Password, &owner);
        CoreCommunications core(&owner);
        QObject::connect(&core, &CoreCommunications::outgoing, good, &ZandorConnection::outgoing);
        QObject::connect(good, &ZandorConnection::incoming, &core, &CoreCommunications::incoming);
        int settingsAnswers = 0;
        QObject::connect(&core, &CoreCommunications::settings, &owner, [&] { ++settingsAnswers; });
        SlowReaders slowReaders(port, slow);
        PreloadReader* reader = new PreloadReader(port);
        reader->setParent(&owner);
        QElapsedTimer clock;
        clock.start();
        backend.resetLongestGap();
        reader->preload(QStringLiteral("*"));
        qint64 longest = 0;
        while (!reader->complete()) {
            QElapsedTimer wait;
            wait.start();
            const int before = settingsAnswers;
            core.settingsRequest();
            while (settingsAnswers == before)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest = qMax(longest, wait.elapsed());
        }
        state.counters["preload_s"] = double(clock.elapsed()) / 1000;
        state.counters["longest_answer_ms"] = double(longest);
        state.counters["engine_longest_gap_ms"] = double(backend.longestGapMs());
        state.counters["parts"] = double(qMax(1, reader->partsDue));
    }
}
BENCHMARK(BM_KvPreloadStall)
    ->Args({ 30, 0 })
    ->Args({ 34, 0 })
    ->Args({ 30, 24 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A preload with a costly wildcard over 2,000 keys of 1,000 characters, while new front ends log
// in one after the other: the longest a login waited, the longest the back end's thread went
// without serving anyone, and how long the preload took. Arg: the pattern (0: ending in "ab",
// which no key does; 1: ending in a class and "a", walked to the end of every key).
void BM_KvWildcardPreloadLogin(benchmark::State& state)
{
    for (auto _ : state) {
        BackendThread backend(4 * 1024 * 1024, [](KVStore& kv) {
            for (int i = 0; i < 2000; ++i) {
                const QString number = QString::number(i);
                kv.setValue(number + QLatin1Char('b') + QString(999 - number.size(), QLatin1Char('a')),
                    QStringLiteral("v"));
            }
        });
        const quint16 port = backend.startBackend();
        if (!port) {
            state.SkipWithError("back end did not start");
            return;
        }
        QObject owner;
        PreloadReader* reader = new PreloadReader(port);
        reader->setParent(&owner);
        QElapsedTimer clock;
        clock.start();
        backend.resetLongestGap();
        reader->preload(state.range(0) == 0 ? QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*ab")
                                            : QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*[b]a"));
        qint64 longest = 0;
        int logins = 0;
        while (!reader->complete()) {
            QElapsedTimer wait;
            wait.start();
            QObject session;
            connectClient(port, Password, &session);
            longest = qMax(longest, wait.elapsed());
            ++logins;
        }
        state.counters["preload_s"] = double(clock.elapsed()) / 1000;
        state.counters["longest_login_ms"] = double(longest);
        state.counters["engine_longest_gap_ms"] = double(backend.longestGapMs());
        state.counters["logins"] = double(logins);
    }
}
BENCHMARK(BM_KvWildcardPreloadLogin)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

#ifdef BENCH_HAS_ZDL
// zdl. list request → list answer, through the engine's node-file service.
void BM_ZdlListRoundTrip(benchmark::State& state)
{
    BackendFixture fixture;
    if (!fixture.port) {
        state.SkipWithError("back end did not start");
        return;
    }
    QObject owner;
    ZandorConnection* client = connectClient(fixture.port, Password, &owner);
    ZDLCommunications zdl(&owner);
    QObject::connect(&zdl, &ZDLCommunications::outgoing, client, &ZandorConnection::outgoing);
    QObject::connect(client, &ZandorConnection::incoming, &zdl, &ZDLCommunications::incoming);
    int answers = 0;
    QObject::connect(&zdl, &ZDLCommunications::list, &owner, [&answers] { ++answers; });
    for (auto _ : state) {
        const int before = answers;
        zdl.listRequest(1000);
        while (answers == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_ZdlListRoundTrip)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
