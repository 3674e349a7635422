// Script actions on events that change: ten macros, each started by its own event text and
// running its own script action (its own Lua code, which returns true), and the action's true
// node; a stream of 1,024 events (time is per 1,024) whose texts take the ten values in turn.
#include "benchengine.h"
#include "shared/nodes.h"

#include <QCoreApplication>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace Nortavex;

namespace
{

constexpr qint64 ActionsId = ZandorBench::CoreActionsId;
constexpr int ScriptSubType = 34;
constexpr int Stream = 1024;

void scriptActionsInTurn(benchmark::State& state)
{
    const int kinds = int(state.range(0));
    ZandorBench::BenchEngine bench(ZandorBench::coreActionsSetup());
    if (bench.failure()) {
        state.SkipWithError(bench.failure());
        return;
    }
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setId(1);
    constexpr quint64 TargetId = 2;
    BaseNodePtr target = BaseNode::create(BaseNode::MacroCommandNodeType);
    target->setId(TargetId);
    BaseNode::addChild(file, target);
    quint64 id = 3;
    for (int i = 0; i < kinds; ++i) {
        BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
        macro->setId(id++);
        BaseNode::addChild(file, macro);
        auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
        event->setId(id++);
        event->setEventString(QStringLiteral("go %1").arg(i));
        auto script = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        script->setId(id++);
        script->setName(QStringLiteral("bench script %1").arg(i));
        script->setActionType(ActionsId);
        script->setActionSubType(ScriptSubType);
        script->action()->setsValue1(QStringLiteral("return %1 > 0").arg(i + 1));
        script->action()->setlValue1(qint64(TargetId));
        script->action()->setFileGUID1(file->fileId());
        BaseNode::addChild(macro, event);
        BaseNode::addChild(macro, script);
    }
    bench.engine().tree().addFile(file);

    QStringList texts;
    for (int i = 0; i < kinds; ++i)
        texts.append(QStringLiteral("go %1").arg(i));
    int done = 0;
    QObject::connect(&bench.engine(), &Engine::eventProcessed, [&done](const Event&) { ++done; });
    int next = 0;
    auto stream = [&]() {
        const int until = done + Stream;
        for (int i = 0; i < Stream; ++i) {
            bench.engine().triggerEvent(texts.at(next), 1, {}, 1);
            next = next + 1 == texts.size() ? 0 : next + 1;
        }
        while (done < until)
            QCoreApplication::processEvents();
    };
    stream();
    for (auto _ : state)
        stream();
    if (bench.errors())
        state.SkipWithError("the script actions logged errors");
    state.counters["scripts/s"]
        = benchmark::Counter(double(state.iterations()) * Stream, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(scriptActionsInTurn)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // As a back end runs without a debug output: nothing asks for debug lines to be formatted.
    return ZandorBench::benchMain(argc, argv, true);
}
