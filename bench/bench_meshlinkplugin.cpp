// Reports from a Z-Wave node per second, all the way to the host: bytes from the chip through the
// stack to the handler (the stack's own road, measured again here as the reference), and on
// through the bound control of the device manager to the collection's hardware value signal.
// The chip answers nothing and costs nothing; the host is the test host with a temporary data
// folder holding the node store file of a finished interview.
#include "backendhost.h"
#include "meshlinkbench.h"

#include "meshlinkcomponent.h"
#include "meshlinkcomponentmanager.h"

#include "meshlink/controller.h"
#include "meshlink/handler/switchbinaryhandler.h"
#include "meshlink/jsonstorage.h"
#include "meshlink/node.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transports/itransport.h"
#include "shared/isettings.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>

using namespace Meshlink;
using namespace MeshlinkBench;

namespace
{

const char* StoredNetwork = R"({
  "nodeData-6": {"basic": 4, "generic": 16, "specific": 1, "security": 0, "cap": 211, "reserved": 1,
    "commandClasses": [{"id": 32, "version": 1, "secure": false, "handler": null, "specificHandler": null},
                       {"id": 37, "version": 1, "secure": false, "handler": null, "specificHandler": null}],
    "manufacturerId": 134, "productType": 3, "productId": 96,
    "meshlinkLibraryType": 3, "meshlinkProtocolVersion": 4, "meshlinkProtocolSubVersion": 5,
    "applicationVersion": 1, "applicationSubVersion": 2, "endPoints": []}
})";

// Reports alternate between on and off so that every one changes the value.
QByteArray reports(int count)
{
    QByteArray stream;
    for (int i = 0; i < count; ++i) {
        const QByteArray command
            = QByteArray::fromHex("2503") + QByteArray(1, (i % 2) ? char(0x00) : char(0xFF));
        stream.append(frame(QByteArray::fromHex("000400") + QByteArray(1, char(6))
            + QByteArray(1, char(command.size())) + command));
    }
    return stream;
}

// A controller component of the back end's collection with device "6-0" and control "6-0-37".
struct Plugin {
    Plugin()
    {
        StackTimings::current() = StackTimings();
        StackTimings::current().queueGap = 0;
        QFile store(JsonStorage::fileName(host.settings()->dataPath(), 0));
        if (store.open(QIODevice::WriteOnly))
            store.write(StoredNetwork);
        store.close();
        Nortavex::ComponentPtr description(new Nortavex::Component);
        description->setId(1);
        auto* device = new Nortavex::Device(description.data());
        device->setId(2);
        device->setComponentId(1);
        device->setInternalId(QStringLiteral("6-0"));
        auto* control = new Nortavex::Control(device);
        control->setId(3);
        control->setDeviceId(2);
        control->setInternalId(QStringLiteral("6-0-37"));
        collection.loadComponents({ description });
        component = qobject_cast<MeshlinkComponent*>(collection.findComponent(1));
        component->onRequest(0);
        component->controller()->dispatch().setTransport(&chip);
        component->controller()->processNodeInner(6, 0, 211, 0, 1, 4, 16, 1);
        QCoreApplication::processEvents();
    }

    ZandorTest::BackEndHost host;
    MeshlinkDeviceCollection collection { &host, nullptr, 702 };
    MeshlinkComponent* component = nullptr;
    SilentChip chip;
};

void run(benchmark::State& state, bool toHost)
{
    Plugin plugin;
    const NodePtr node = plugin.component->controller()->node(6, 0);
    const auto handler = node ? node->handler<SwitchBinaryHandler>() : QSharedPointer<SwitchBinaryHandler>();
    if (!handler) {
        state.SkipWithError("no handler");
        return;
    }
    qint64 changes = 0;
    QMetaObject::Connection c = toHost
        ? QObject::connect(&plugin.collection, &Nortavex::DeviceCollection::hardwareValueChanged,
            [&](quint64 id, const QString&, const QString&) { changes += id == 3 ? 1 : 0; })
        : QObject::connect(handler.data(), &SwitchBinaryHandler::valueChanged, [&](bool) { ++changes; });
    const int batch = 1000;
    const QByteArray stream = reports(batch);
    qint64 fed = 0;
    for (auto _ : state) {
        plugin.chip.deliver(stream);
        QCoreApplication::processEvents();
        fed += batch;
    }
    QObject::disconnect(c);
    if (changes != fed)
        state.SkipWithError("not every report arrived");
    state.SetItemsProcessed(fed);
}

void BM_ReportToHandler(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_ReportToHandler)->Unit(benchmark::kMillisecond);

void BM_ReportToHardwareValue(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_ReportToHardwareValue)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(silence);
    QCoreApplication app(argc, argv);
    Meshlink::registerMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
