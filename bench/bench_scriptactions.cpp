// Script actions per second through the engine: IZandor6::triggerEvent matches one event node,
// its macro runs a script action whose Lua returns true, and the action runs its true node; one
// event per round trip, in bursts of 64, and as a stream of 1,024.
#include "benchengine.h"
#include "shared/nodes.h"

#include <benchmark/benchmark.h>

using namespace Nortavex;

namespace
{

constexpr qint64 ActionsId = ZandorBench::CoreActionsId;
constexpr int ScriptSubType = 34;

void runScripts(benchmark::State& state, int burst)
{
    ZandorBench::BenchEngine bench(ZandorBench::coreActionsSetup());
    if (bench.failure()) {
        state.SkipWithError(bench.failure());
        return;
    }

    auto script = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    script->setId(4);
    script->setName(QStringLiteral("bench script"));
    script->setActionType(ActionsId);
    script->setActionSubType(ScriptSubType);
    script->action()->setsValue1(QStringLiteral("return true"));
    script->action()->setlValue1(5);
    FileNodePtr file = ZandorBench::eventMacroFile(QStringLiteral("go"), script);
    script->action()->setFileGUID1(file->fileId());
    BaseNodePtr target = BaseNode::create(BaseNode::MacroCommandNodeType);
    target->setId(5);
    BaseNode::addChild(file, target);
    bench.engine().tree().addFile(file);

    for (auto _ : state)
        bench.run(QStringLiteral("go"), 1, burst);
    if (bench.errors())
        state.SkipWithError("the script action logged errors");
    state.counters["scripts/s"]
        = benchmark::Counter(double(state.iterations()) * burst, benchmark::Counter::kIsRate);
}

} // namespace

// One event per round trip through the event loop.
void scriptActions(benchmark::State& state)
{
    runScripts(state, 1);
}

// 64 events queued before the loop runs (time is per 64).
void scriptActionsBurst(benchmark::State& state)
{
    runScripts(state, 64);
}

// Throughput: a stream of 1,024 events triggered at once and waited for together (time is per 1,024).
void scriptActionsStream(benchmark::State& state)
{
    runScripts(state, 1024);
}

BENCHMARK(scriptActions)->Unit(benchmark::kMicrosecond);
BENCHMARK(scriptActionsBurst)->Unit(benchmark::kMicrosecond);
BENCHMARK(scriptActionsStream)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // As a back end runs without a debug output: nothing asks for debug lines to be formatted.
    return ZandorBench::benchMain(argc, argv, true);
}
