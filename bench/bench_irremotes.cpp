// Value requests per second from an IR remote button through the real engine's device manager
// to the ZIR output report at the loopback HID peer: the remote picks its code, the host routes
// it to the ZIR port control, the transceiver's worker writes the report. The peer answers each
// transmission at once (zero latency).
#include "loopbackhid.h"
#include "zirmanager.h"

#include "shared/ccfvalue.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/engine.h"
#include "shared/engineservice.h"
#include "shared/metatypes.h"
#include "shared/pluginmanager.h"
#include "shared/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Nortavex;

namespace
{

constexpr quint64 ZirId = 123;
constexpr quint64 RemotesId = 130;

bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void remoteButtonToZir(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString plugins = dir.filePath(QStringLiteral("plugins"));
    QDir().mkpath(plugins);
    for (const char* name : { "libZIR.so", "libirremotes.so" }) {
        if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/") + QLatin1String(name),
                plugins + QLatin1Char('/') + QLatin1String(name))) {
            state.SkipWithError("plug-ins not built");
            return;
        }
    }
    QSharedPointer<LoopbackHidBackend> hid(new LoopbackHidBackend);
    ZIRTimings timings;
    timings.readTimeoutMs = 1;
    timings.eventSliceMs = 1;
    timings.discoveryIntervalMs = 20;
    ZIRManager::setProcessDefaults(hid, timings);
    const ZIRHidDeviceInfo zir4 = LoopbackHidBackend::zir4(QStringLiteral("BENCH"));
    hid->plug(zir4);

    Settings settings(dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("data")),
        QStringLiteral("bench"), QStringLiteral("bench"), true);
    settings.setEnabledDevices({ ZirId, RemotesId });
    EngineHub hub;
    {
        Engine engine(settings, hub, dir.filePath(QStringLiteral("app")));
        engine.pluginManager()->setPluginDirectory(plugins);
        engine.start();
        DeviceManagerRuntime* dm = engine.deviceManager();

        Component zirComponent;
        zirComponent.setName(QStringLiteral("ZIR"));
        zirComponent.setPluginId(ZirId);
        dm->addComponent(zirComponent, QString());
        Component remotes;
        remotes.setName(QStringLiteral("Remotes"));
        remotes.setPluginId(RemotesId);
        new Device(&remotes);
        const quint64 remote = dm->addComponent(remotes, QString())->findDevices(QString()).value(0)->id();

        quint64 port = 0;
        waitFor([&] {
            for (const ComponentPtr& c : dm->storage()->components())
                for (Device* d : c->findDevices(QStringLiteral("BENCH")))
                    for (Control* control : d->controls())
                        if (control->internalId() == QLatin1String("port_1"))
                            port = control->id();
            return port != 0;
        });
        LoopbackHidPeer* peer = hid->peer(zir4.path);
        if (!port || !peer) {
            state.SkipWithError("the ZIR-4 did not come up");
            engine.shutdown();
            return;
        }
        CCFValue code;
        code.setOddCCF(QStringLiteral("0000 006D 0002 0000 0156 00AB 0015 0040"));
        code.setRepeats(0);
        Control button;
        button.setName(QStringLiteral("Power"));
        button.setDeviceId(remote);
        button.setDtype(Control::BUTTON);
        button.setDconfig(code.serialize());
        button.setInternalId(QString::number(port));
        const quint64 buttonId = dm->addControl(button, QString())->id();

        const QByteArray finished = QByteArray("\x0F\x01", 2) + QByteArray(62, '\0');
        bool lost = false;
        for (auto _ : state) {
            const int before = peer->reports().size();
            dm->changeControlValue(buttonId, QStringLiteral("1"), QStringLiteral("bench"));
            if (!waitFor([&] { return peer->reports().size() > before; })) {
                lost = true;
                break;
            }
            peer->sendReport(finished);
        }
        if (lost)
            state.SkipWithError("a request never reached the transceiver");
        state.counters["requests/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        engine.shutdown();
    }
    ZIRManager::setProcessDefaults({});
}

} // namespace

BENCHMARK(remoteButtonToZir)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
