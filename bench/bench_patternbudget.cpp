// Time per event through the engine's real matcher when the tree holds 20,000 pattern event
// nodes that each backtrack up to the engine's step limit on the event's text ("(a+)+$" against
// forty a's and a "!"), with the shipped budget for pattern matching per event and with none (as
// before the budget existed). No node matches; one event per round trip.
#include "benchengine.h"
#include "shared/nodes.h"

#include <QUuid>
#include <benchmark/benchmark.h>

using namespace Nortavex;

namespace
{

void costlyPatterns(benchmark::State& state)
{
    const int nodes = int(state.range(0));
    const int budgetMs = int(state.range(1)); // -1: as shipped
    ZandorBench::BenchEngine bench(ZandorBench::EngineSetup {});
    if (bench.failure()) {
        state.SkipWithError(bench.failure());
        return;
    }
    if (budgetMs >= 0
        && !bench.engine().engineSettings().setValue(QStringLiteral("eventPatternBudgetMs"), budgetMs)) {
        state.SkipWithError("budget not taken");
        return;
    }
    const FileNodePtr file = ZandorBench::eventMacros(nodes, [](int, EventNode& event, CommandNode&) {
        event.setEventString(QStringLiteral("(a+)+$"));
        event.setUseRegExp(true);
    });
    bench.engine().tree().addFile(file);
    const QString text = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    // The first event compiles the pattern and logs the nodes that hit the step limit.
    bench.run(text, 5, 1);
    for (auto _ : state)
        bench.run(text, 5, 1);
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(costlyPatterns)
    ->ArgNames({ "nodes", "budgetMs" })
    ->Args({ 20000, -1 })
    ->Args({ 20000, 0 })
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return ZandorBench::benchMain(argc, argv, true);
}
