// Runs whose command suspends them and that go on later: an event's macro runs an inner macro
// whose first command (the test plug-in's, "suspend") waits, and the rest (the inner macro's
// second command, then the outer macro's last one) runs once the token is resumed. Time per run
// from the event to the end of its rest, one run at a time, and for 1,024 runs that all wait
// at once before they are resumed together (time per 1,024); the same tree with a command that
// does not wait, for the cost of the suspension itself. Counter: heap bytes per waiting run
// with 1,024 runs waiting.
#include "benchengine.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"

#include <QCoreApplication>
#include <QObject>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <vector>

using namespace Nortavex;

namespace
{

constexpr qint64 TestDeviceId = 9001;
constexpr quint64 LastCommand = 6;

double heapBytes()
{
    return double(mallinfo2().uordblks);
}

// What the test device tells of its commands: the tokens of the suspended ones, and how often
// the run's last command ran.
class Commands : public QObject
{
    Q_OBJECT

public:
    std::vector<quint64> tokens;
    int lastRan = 0;

public slots:
    void suspended(quint64 nodeId, quint64 token)
    {
        Q_UNUSED(nodeId)
        tokens.push_back(token);
    }
    void triggered(quint64 nodeId, const QString& text)
    {
        Q_UNUSED(text)
        if (nodeId == LastCommand)
            ++lastRan;
    }
};

CommandNodePtr testCommand(const BaseNodePtr& parent, quint64 id, const QString& result)
{
    auto command = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    command->setId(id);
    command->setActionType(TestDeviceId);
    command->setActionSubType(1);
    command->action()->setiValue1(result);
    BaseNode::addChild(parent, command);
    return command;
}

// Macro 2 (on "go"): event 3, macro 4 [command 5 (waits or not), command 7], command 6.
FileNodePtr waitingTree(bool wait)
{
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setId(1);
    BaseNodePtr outer = BaseNode::create(BaseNode::MacroCommandNodeType);
    outer->setId(2);
    BaseNode::addChild(file, outer);
    auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
    event->setId(3);
    event->setEventString(QStringLiteral("go"));
    event->setDevice(TestDeviceId);
    BaseNode::addChild(outer, event);
    BaseNodePtr inner = BaseNode::create(BaseNode::MacroCommandNodeType);
    inner->setId(4);
    BaseNode::addChild(outer, inner);
    testCommand(inner, 5, wait ? QStringLiteral("suspend") : QStringLiteral("2"));
    testCommand(inner, 7, QStringLiteral("2"));
    testCommand(outer, LastCommand, QStringLiteral("2"));
    return file;
}

void runWaiting(benchmark::State& state, bool wait, int runs)
{
    ZandorBench::EngineSetup setup;
    setup.pluginDirectory = QStringLiteral(ZANDOR_TEST_PLUGIN_DIR);
    setup.enabledDevices = { quint64(TestDeviceId) };
    ZandorBench::BenchEngine bench(setup);
    if (bench.failure()) {
        state.SkipWithError(bench.failure());
        return;
    }
    QObject* device = bench.engine().pluginManager()->device(quint64(TestDeviceId), true).data();
    Commands commands;
    commands.tokens.reserve(size_t(runs));
    if (!QObject::connect(
            device, SIGNAL(commandSuspended(quint64, quint64)), &commands, SLOT(suspended(quint64, quint64)))
        || !QObject::connect(device, SIGNAL(commandTriggered(quint64, QString)), &commands,
            SLOT(triggered(quint64, QString)))) {
        state.SkipWithError("test device has no command signals");
        return;
    }
    bench.engine().tree().addFile(waitingTree(wait));

    double waitingBytes = 0;
    int measured = 0;
    auto round = [&](bool measure) {
        commands.tokens.clear();
        const int until = commands.lastRan + runs;
        const double before = heapBytes();
        bench.run(QStringLiteral("go"), int(TestDeviceId), runs);
        if (measure && wait) {
            waitingBytes += heapBytes() - before;
            ++measured;
        }
        for (quint64 token : commands.tokens)
            bench.engine().resumeRun(token);
        while (commands.lastRan < until)
            QCoreApplication::processEvents();
    };
    round(false);
    if (wait && (commands.tokens.size() != size_t(runs) || bench.engine().suspendedRuns() != 0)) {
        state.SkipWithError("not every run waited, or some never went on");
        return;
    }
    for (auto _ : state)
        round(true);
    state.counters["runs/s"]
        = benchmark::Counter(double(state.iterations()) * runs, benchmark::Counter::kIsRate);
    if (wait && runs > 1 && measured > 0)
        state.counters["B/waiting run"] = waitingBytes / measured / runs;
}

// One run at a time: event, suspension, resume, rest.
void suspendedRun(benchmark::State& state)
{
    runWaiting(state, true, 1);
}

// 1,024 runs wait at once (the engine's cap), then all are resumed (time per 1,024).
void suspendedRunsWaiting(benchmark::State& state)
{
    runWaiting(state, true, int(state.range(0)));
}

// The same runs with no command waiting.
void runInPlace(benchmark::State& state)
{
    runWaiting(state, false, int(state.range(0)));
}

} // namespace

BENCHMARK(suspendedRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(suspendedRunsWaiting)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(runInPlace)->Arg(1)->Arg(1024)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return ZandorBench::benchMain(argc, argv, true);
}

#include "bench_suspendedruns.moc"
