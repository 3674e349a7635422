// Events that change from one to the next, through the engine's real matcher to the test
// plug-in's command action: a stream of 1,024 events (time is per 1,024) whose texts take 2, 10
// or 1,000 values in turn from one device, or whose device takes 10, 1,000 or 10,000 values in
// turn with one text. Each event matches exactly one event node of a tree of at least 1,000.
// The same for a device that compares texts its own way (folding case) and owns every node of
// the tree: the counter "ns/node" is the time of one event divided by the tree's size.
#include "benchengine.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"

#include <QCoreApplication>
#include <QPair>
#include <QVector>
#include <benchmark/benchmark.h>

using namespace Nortavex;

namespace
{

constexpr qint64 TestDeviceId = 9001;
// Devices that raise events without a plug-in of theirs loaded (as sensors of one bus do).
constexpr qint64 FirstDeviceId = 20000;
constexpr int MinNodes = 1000;
constexpr int Stream = 1024;

struct Mix {
    int texts = 1;
    int devices = 1;
    bool foldCase = false;
    int nodes = MinNodes;
};

void runMix(benchmark::State& state, const Mix& mix)
{
    ZandorBench::EngineSetup setup;
    setup.pluginDirectory = QStringLiteral(ZANDOR_TEST_PLUGIN_DIR);
    setup.enabledDevices = { quint64(TestDeviceId) };
    ZandorBench::BenchEngine bench(setup);
    if (bench.failure()) {
        state.SkipWithError(bench.failure());
        return;
    }
    if (mix.foldCase) {
        const auto device = bench.engine().pluginManager()->device(quint64(TestDeviceId), true);
        if (!device || !device->setProperty("foldCase", true)) {
            state.SkipWithError("test device cannot fold case");
            return;
        }
    }
    const int kinds = qMax(mix.texts, mix.devices);
    const int nodes = qMax(mix.nodes, kinds);
    auto deviceOf = [&](int i) { return mix.devices > 1 ? FirstDeviceId + i % mix.devices : TestDeviceId; };
    auto textOf = [&](int i) {
        return mix.texts > 1 ? QStringLiteral("event %1").arg(i % mix.texts) : QStringLiteral("the event");
    };
    const FileNodePtr file
        = ZandorBench::eventMacros(nodes, [&](int i, EventNode& event, CommandNode& command) {
              // The first `kinds` nodes each match one kind of event; the rest match none.
              QString text = i < kinds ? textOf(i) : QStringLiteral("other %1").arg(i);
              if (mix.foldCase)
                  text = text.toUpper();
              event.setEventString(text);
              event.setDevice(deviceOf(i));
              command.setActionType(TestDeviceId);
              command.setActionSubType(1);
              command.action()->setiValue1(QStringLiteral("2"));
          });
    bench.engine().tree().addFile(file);

    QVector<QPair<QString, int>> events;
    for (int i = 0; i < kinds; ++i)
        events.append(qMakePair(textOf(i), int(deviceOf(i))));
    int done = 0;
    QObject::connect(&bench.engine(), &Engine::eventProcessed, [&done](const Event&) { ++done; });
    int next = 0;
    auto stream = [&]() {
        const int until = done + Stream;
        for (int i = 0; i < Stream; ++i) {
            const auto& e = events.at(next);
            next = next + 1 == events.size() ? 0 : next + 1;
            bench.engine().triggerEvent(e.first, e.second, {}, 1);
        }
        while (done < until)
            QCoreApplication::processEvents();
    };
    // Every kind once before measuring: the engine has seen them all.
    for (int i = 0; i < (kinds + Stream - 1) / Stream; ++i)
        stream();
    for (auto _ : state)
        stream();
    state.counters["events/s"]
        = benchmark::Counter(double(state.iterations()) * Stream, benchmark::Counter::kIsRate);
    if (mix.foldCase)
        state.counters["ns/node"] = benchmark::Counter(double(state.iterations()) * Stream * nodes,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void textsInTurn(benchmark::State& state)
{
    runMix(state, Mix { int(state.range(0)), 1 });
}

void devicesInTurn(benchmark::State& state)
{
    runMix(state, Mix { 1, int(state.range(0)) });
}

// A folding device that owns every event node of a tree of the given size, one text.
void ownMatchingEveryNode(benchmark::State& state)
{
    runMix(state, Mix { 1, 1, true, int(state.range(0)) });
}

// The same with ten texts in turn.
void ownMatchingEveryNodeTexts(benchmark::State& state)
{
    runMix(state, Mix { 10, 1, true, int(state.range(0)) });
}

} // namespace

BENCHMARK(textsInTurn)->Arg(1)->Arg(2)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(devicesInTurn)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ownMatchingEveryNode)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ownMatchingEveryNodeTexts)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The test command logs every run; as a back end without a console, nothing asks for its
    // debug lines to be formatted.
    return ZandorBench::benchMain(argc, argv, true);
}
