// Reports from a Z-Wave node per second: bytes from the chip through the frame layer, the
// controller's pipeline (multi-channel unwrapping included), the node and the command-class
// handler that turns them into a value. The chip answers nothing and costs nothing.
#include "meshlink/controller.h"
#include "meshlink/handler/switchbinaryhandler.h"
#include "meshlink/handler/switchmultilevelhandler.h"
#include "meshlink/jsonstorage.h"
#include "meshlink/node.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transports/itransport.h"
#include "meshlinkbench.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace Meshlink;
using namespace MeshlinkBench;

namespace
{

// Node 6 as a finished interview left it: a binary switch with one multilevel end point.
const char* StoredNetwork = R"({
  "nodeData-6": {"basic": 4, "generic": 16, "specific": 1, "security": 0, "cap": 211, "reserved": 1,
    "commandClasses": [{"id": 32, "version": 1, "secure": false, "handler": null, "specificHandler": null},
                       {"id": 37, "version": 1, "secure": false, "handler": null, "specificHandler": null},
                       {"id": 96, "version": 3, "secure": false, "handler": null, "specificHandler": null}],
    "manufacturerId": 134, "productType": 3, "productId": 96,
    "meshlinkLibraryType": 3, "meshlinkProtocolVersion": 4, "meshlinkProtocolSubVersion": 5,
    "applicationVersion": 1, "applicationSubVersion": 2,
    "endPoints": [{"nodeId": 6, "genericDeviceClass": 17, "specificDeviceClass": 1, "endPointId": 1,
                   "dynamic": false, "classes": [38]}]},
  "nodeData-6.1": {"basic": 4, "generic": 17, "specific": 1, "security": 0, "cap": 211, "reserved": 1,
    "commandClasses": [{"id": 32, "version": 1, "secure": false, "handler": null, "specificHandler": null},
                       {"id": 38, "version": 1, "secure": false, "handler": null, "specificHandler": null}],
    "manufacturerId": 0, "productType": 0, "productId": 0,
    "meshlinkLibraryType": 0, "meshlinkProtocolVersion": 0, "meshlinkProtocolSubVersion": 0,
    "applicationVersion": 0, "applicationSubVersion": 0, "endPoints": []}
})";

struct Network {
    Network()
    {
        StackTimings::current() = StackTimings();
        StackTimings::current().queueGap = 0;
        storage.setHomeId(0);
        storage.load(0, QJsonDocument::fromJson(StoredNetwork).toVariant());
        controller.dispatch().setTransport(&chip);
        controller.processNodeInner(6, 0, 211, 0, 1, 4, 16, 1);
        QCoreApplication::processEvents();
    }

    JsonStorage storage;
    Controller controller { &storage };
    SilentChip chip;
};

// Reports alternate between two values so that every one of them changes the handler's value.
QByteArray reports(int count, bool endPoint)
{
    QByteArray stream;
    for (int i = 0; i < count; ++i) {
        const char value = (i % 2) ? char(0x00) : char(0x63);
        const QByteArray command = endPoint ? QByteArray::fromHex("600d01002603") + QByteArray(1, value)
                                            : QByteArray::fromHex("2503") + QByteArray(1, value);
        stream.append(frame(QByteArray::fromHex("000400") + QByteArray(1, char(6))
            + QByteArray(1, char(command.size())) + command));
    }
    return stream;
}

void BM_ReportToHandler(benchmark::State& state)
{
    const bool endPoint = state.range(0) != 0;
    Network net;
    const NodePtr node = net.controller.node(6, endPoint ? 1 : 0);
    if (!node) {
        state.SkipWithError("node not created");
        return;
    }
    qint64 changes = 0;
    QMetaObject::Connection c;
    if (endPoint) {
        const auto h = node->handler<SwitchMultiLevelHandler>();
        if (!h) {
            state.SkipWithError("no handler");
            return;
        }
        c = QObject::connect(h.data(), &SwitchMultiLevelHandler::valueChanged, [&](quint8) { ++changes; });
    } else {
        const auto h = node->handler<SwitchBinaryHandler>();
        if (!h) {
            state.SkipWithError("no handler");
            return;
        }
        c = QObject::connect(h.data(), &SwitchBinaryHandler::valueChanged, [&](bool) { ++changes; });
    }
    const int batch = 1000;
    const QByteArray stream = reports(batch, endPoint);
    qint64 fed = 0;
    for (auto _ : state) {
        net.chip.deliver(stream);
        QCoreApplication::processEvents();
        fed += batch;
    }
    QObject::disconnect(c);
    if (changes != fed)
        state.SkipWithError("not every report reached the handler");
    state.SetItemsProcessed(fed);
}
BENCHMARK(BM_ReportToHandler)->ArgName("endPoint")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
