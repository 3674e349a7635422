// Device messages per second from the modem's bytes to a control's hardware value: the frame
// reader, the modem and device-message sessions, the profile's receive hook in Lua and the
// control. The emulator writes button presses (group broadcasts, on and off in turn) on a pty.
// And the time from a user's value to the dimmer's new value while an unplugged device and one
// that refuses everything are asked beside it, with the shipped time-outs.
#include "backendhost.h"
#include "insteoncomponent.h"
#include "insteoncomponentmanager.h"
#include "insteoncontrol.h"
#include "linkmodemtimings.h"
#include "modememulator.h"
#include "ptypeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <benchmark/benchmark.h>

namespace
{
const QByteArray Dimmer = QByteArray::fromHex("112233");

// A back end with the Insteon Lua profiles, and the modem model on a pseudo-terminal.
struct Rig {
    Rig()
    {
        host.lua().setModuleDirectories({ QStringLiteral(ZANDOR_SOURCE_DIR "/src/linkmodem/profiles") });
        host.lua().reset();
        modem.attach(&peer);
    }
    ZandorTest::BackEndHost host;
    PtyPeer peer;
    ModemEmulator modem;
};

// The modem's component on the pseudo-terminal.
InsteonComponent* modemOn(InsteonDeviceCollection* collection, const PtyPeer& peer)
{
    Nortavex::Component description;
    description.setId(1);
    description.setInternalId(peer.slaveName());
    return qobject_cast<InsteonComponent*>(collection->createComponent(description));
}

// The dimmer (device 19) and its level control (23).
void addDimmerLevel(InsteonDeviceCollection* collection, InsteonComponent* component)
{
    Nortavex::Device device;
    device.setId(19);
    device.setInternalId(QStringLiteral("11.22.33"));
    Nortavex::Device* dmDevice = collection->createDevice(device, component);
    Nortavex::Control control;
    control.setId(23);
    control.setInternalId(QStringLiteral("level"));
    collection->createControl(control, dmDevice);
}

void deviceMessagesPerSecond(benchmark::State& state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    LinkmodemTimings::current().pacingMs = 1;
    Rig rig;
    ZandorTest::BackEndHost& host = rig.host;
    PtyPeer& peer = rig.peer;
    ModemEmulator& modem = rig.modem;
    modem.linkTable << ModemEmulator::record(0xE2, 0x01, Dimmer);
    modem.addDevice(Dimmer).cat = 0x01;
    InsteonComponentManager manager(70);
    manager.setHost(&host);
    auto* collection = static_cast<InsteonDeviceCollection*>(manager.deviceCollection());
    auto* component = modemOn(collection, peer);
    QSignalSpy initialised(component->plm(), &PLM::nodeInitialized);
    component->start();
    if (!initialised.wait(10000)) {
        state.SkipWithError("the modem did not come up");
        return;
    }
    addDimmerLevel(collection, component);

    const int batch = int(state.range(0));
    QByteArray presses;
    for (int i = 0; i < batch; ++i)
        presses
            += modem.standardMessage(Dimmer, 0xCB, i % 2 ? 0x13 : 0x11, 0x00, QByteArray::fromHex("000001"));
    int values = 0;
    QObject::connect(&manager, &IZandorComponentManager::hardwareValueChanged, [&values] { ++values; });
    for (auto _ : state) {
        values = 0;
        modem.write(presses);
        QElapsedTimer timer;
        timer.start();
        while (values < batch && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (values < batch) {
            state.SkipWithError("not every press arrived");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    component->stop();
    LinkmodemTimings::reset();
}
void valueBesideDeadDevices(benchmark::State& state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    LinkmodemTimings::reset();
    Rig rig;
    ZandorTest::BackEndHost& host = rig.host;
    PtyPeer& peer = rig.peer;
    ModemEmulator& modem = rig.modem;
    modem.replyDelayMs = 1;
    const QByteArray silent = QByteArray::fromHex("445577");
    const QByteArray refusing = QByteArray::fromHex("778899");
    modem.linkTable << ModemEmulator::record(0xE2, 0x01, silent)
                    << ModemEmulator::record(0xE2, 0x01, refusing)
                    << ModemEmulator::record(0xE2, 0x01, Dimmer);
    modem.addDevice(silent).silent = true;
    modem.addDevice(refusing).naksAll = true;
    modem.addDevice(Dimmer).cat = 0x01;
    InsteonComponentManager manager(70);
    manager.setHost(&host);
    auto* collection = static_cast<InsteonDeviceCollection*>(manager.deviceCollection());
    auto* component = modemOn(collection, peer);
    addDimmerLevel(collection, component);
    QSignalSpy initialised(component->plm(), &PLM::nodeInitialized);
    component->start();
    if (!initialised.wait(30000)) {
        state.SkipWithError("the dimmer did not come up");
        return;
    }
    int values = 0;
    QObject::connect(&manager, &IZandorComponentManager::hardwareValueChanged, [&values] { ++values; });
    int round = 0;
    for (auto _ : state) {
        values = 0;
        collection->onChangeControlValueRequest(
            23, (round++ % 2) ? QStringLiteral("0") : QStringLiteral("100"), QStringLiteral("user"));
        QElapsedTimer timer;
        timer.start();
        while (values < 1 && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (values < 1) {
            state.SkipWithError("the value did not arrive");
            break;
        }
    }
    component->stop();
    LinkmodemTimings::reset();
}
} // namespace

BENCHMARK(valueBesideDeadDevices)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(deviceMessagesPerSecond)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
