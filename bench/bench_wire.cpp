// Round trips over the engine's real wire on 127.0.0.1: a front-end connection, the server with
// its login and framing, and (where the services exist) a real engine request.
#include "shared/backend.h"
#include "shared/corecommunications.h"
#include "shared/engineserver.h"
#include "shared/engineservice.h"
#include "shared/settings.h"
#include "shared/zandorconnection.h"

#if __has_include("shared/zdlcommunications.h")
#include "shared/zdlcommunications.h"
#define BENCH_HAS_ZDL 1
#endif

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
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
    BackendFixture()
    {
        qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
        QDir().mkpath(home.filePath(QStringLiteral("data")));
        settings = std::make_unique<Settings>(home.filePath(QStringLiteral("app")),
            home.filePath(QStringLiteral("data")), QStringLiteral("bench"), QStringLiteral("bench"), true);
        settings->setZandorComPassword(Password);
        settings->setZandorComPort(0);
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
