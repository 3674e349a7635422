// Events per second from IZandor6::triggerEvent to a command action run, through the engine's
// real matcher, for trees of 10 to 100,000 event nodes (one macro per event node; the event
// matches exactly one of them), and for 10,000 nodes of which 1 % match every event; one event
// per round trip, in bursts of 64 that queue up before the engine runs, and as a stream of 1,024.
// The same for a device that compares event texts its own way (the test device folding case):
// trees of 10 to 100,000 event nodes of which that device owns ten, so that only the tree size
// changes, and trees in which it owns every node, the most any event of it can cost.
// Counters: heap bytes per event node once the tree is built and the first event has run, and
// the part of them that appeared with the first event (the matcher's own tables, where it keeps
// any). The peak resident size of a case is measured from outside, running it alone.
#include "benchengine.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"

#include <QUuid>
#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace Nortavex;

namespace
{

constexpr qint64 TestDeviceId = 9001;
// Event nodes of devices that raise nothing in these cases.
constexpr qint64 OtherDeviceId = 9100;
constexpr int OtherDevices = 16;

// Heap bytes in use: unlike the resident size, this sees memory reused from an earlier case.
double heapBytes()
{
    return double(mallinfo2().uordblks);
}

// `nodes` macros, each with one event node and a test command; every `matchEvery`-th event node
// (0: only the middle one) carries the text the benchmark sends. Each iteration triggers `burst`
// events and waits until the engine has handled them all.
struct Shape {
    int nodes = 0;
    // Every n-th event node matches (0: only the middle one).
    int matchEvery = 0;
    int burst = 1;
    // How many of the event nodes belong to the raising device (-1: all), spread evenly; the
    // rest belong to other devices.
    int ownNodes = -1;
    // The raising device compares texts without regard to case, and declares no plain matching.
    bool foldCase = false;
};

void runEvents(benchmark::State& state, const Shape& shape)
{
    const int nodes = shape.nodes;
    const int matchEvery = shape.matchEvery;
    const int burst = shape.burst;
    ZandorBench::EngineSetup setup;
    setup.pluginDirectory = QStringLiteral(ZANDOR_TEST_PLUGIN_DIR);
    setup.enabledDevices = { quint64(TestDeviceId) };
    ZandorBench::BenchEngine bench(setup);
    if (bench.failure()) {
        state.SkipWithError(bench.failure());
        return;
    }
    if (shape.foldCase) {
        const auto device = bench.engine().pluginManager()->device(quint64(TestDeviceId), true);
        if (!device || !device->setProperty("foldCase", true)) {
            state.SkipWithError("test device cannot fold case");
            return;
        }
    }

    const QString target = QStringLiteral("the event");
    const double before = heapBytes();
    const int own = shape.ownNodes < 0 ? nodes : qMin(shape.ownNodes, nodes);
    const int spacing = own > 0 ? nodes / own : 0;
    // A folding device matches a node whose text differs only in case.
    const QString matching = shape.foldCase ? target.toUpper() : target;
    const FileNodePtr file
        = ZandorBench::eventMacros(nodes, [&](int i, EventNode& event, CommandNode& command) {
              // Spread so that the middle node, the one that matches, is one of them.
              const bool mine = own == nodes
                  || (spacing > 0 && i % spacing == (nodes / 2) % spacing && i / spacing < own);
              const bool match = mine && (matchEvery > 0 ? i % matchEvery == 0 : i == nodes / 2);
              event.setEventString(match ? matching : QStringLiteral("event %1").arg(i));
              event.setDevice(mine ? TestDeviceId : OtherDeviceId + i % OtherDevices);
              command.setActionType(TestDeviceId);
              command.setActionSubType(1);
              command.action()->setiValue1(QStringLiteral("2"));
          });
    bench.engine().tree().addFile(file);

    const double built = heapBytes();
    bench.run(target, int(TestDeviceId), burst);
    const double warm = heapBytes();
    for (auto _ : state)
        bench.run(target, int(TestDeviceId), burst);
    state.counters["events/s"]
        = benchmark::Counter(double(state.iterations()) * burst, benchmark::Counter::kIsRate);
    state.counters["B/node"] = (warm - before) / nodes;
    state.counters["B/node first event"] = (warm - built) / nodes;
}

// One event per round trip through the event loop.
void eventsToCommand(benchmark::State& state)
{
    runEvents(state, Shape { int(state.range(0)), 0, 1 });
}

void eventsToCommandOnePercent(benchmark::State& state)
{
    runEvents(state, Shape { int(state.range(0)), 100, 1 });
}

// Events arriving faster than they are handled: 64 queued before the loop runs (time is per 64).
void eventsToCommandBurst(benchmark::State& state)
{
    runEvents(state, Shape { int(state.range(0)), 0, 64 });
}

// Throughput: a stream of 1,024 events, all triggered before the first is handled, waited for
// together (time is per 1,024).
void eventsToCommandStream(benchmark::State& state)
{
    runEvents(state, Shape { int(state.range(0)), 0, 1024 });
}

// A device with its own matching, ten event nodes of it in a tree of the given size.
void eventsOwnMatching(benchmark::State& state)
{
    runEvents(state, Shape { int(state.range(0)), 0, 1, 10, true });
}

void eventsOwnMatchingStream(benchmark::State& state)
{
    runEvents(state, Shape { int(state.range(0)), 0, 1024, 10, true });
}

// A device with its own matching that owns every event node of the tree.
void eventsOwnMatchingEveryNode(benchmark::State& state)
{
    runEvents(state, Shape { int(state.range(0)), 0, 1, -1, true });
}

} // namespace

BENCHMARK(eventsToCommand)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(eventsToCommandOnePercent)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(eventsToCommandBurst)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(eventsToCommandStream)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(eventsOwnMatching)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(eventsOwnMatchingStream)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(eventsOwnMatchingEveryNode)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The test command logs every run; as a back end without a console, nothing asks for its
    // debug lines to be formatted.
    return ZandorBench::benchMain(argc, argv, true);
}
