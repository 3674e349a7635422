// Events per second from IZandor6::triggerEvent to a command action run, through the engine's
// real matcher, for trees of 10, 1,000 and 10,000 event nodes (one macro per event node; the
// event matches exactly one of them, so every event node is tested each time).
#include "shared/engine.h"
#include "shared/engineservice.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"
#include "shared/settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace Nortavex;

namespace
{

constexpr qint64 TestDeviceId = 9001;

void eventsToCommand(benchmark::State& state)
{
    const int nodes = int(state.range(0));
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("data")),
        QStringLiteral("bench"), QStringLiteral("bench"), true);
    settings.setEnabledDevices({ quint64(TestDeviceId) });
    EngineHub hub;
    Engine engine(settings, hub, dir.filePath(QStringLiteral("app")));
    engine.pluginManager()->setPluginDirectory(QStringLiteral(ZANDOR_TEST_PLUGIN_DIR));
    engine.start();
    if (!engine.pluginManager()->device(TestDeviceId, true)) {
        state.SkipWithError("test plug-in not loaded");
        return;
    }

    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setId(1);
    quint64 id = 2;
    for (int i = 0; i < nodes; ++i) {
        BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
        macro->setId(id++);
        BaseNode::addChild(file, macro);
        auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
        event->setId(id++);
        event->setEventString(QStringLiteral("event %1").arg(i));
        event->setDevice(TestDeviceId);
        BaseNode::addChild(macro, event);
        auto command = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        command->setId(id++);
        command->setActionType(TestDeviceId);
        command->setActionSubType(1);
        command->action()->setiValue1(QStringLiteral("2"));
        BaseNode::addChild(macro, command);
    }
    engine.tree().addFile(file);

    const QString target = QStringLiteral("event %1").arg(nodes / 2);
    int runs = 0;
    QMetaObject::Connection c = QObject::connect(
        &engine, &Engine::nodeExecuted, [&runs](const QString&, quint64, bool) { ++runs; });
    for (auto _ : state) {
        const int before = runs;
        engine.triggerEvent(target, int(TestDeviceId), {}, 1);
        while (runs == before)
            QCoreApplication::processEvents();
    }
    QObject::disconnect(c);
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    engine.shutdown();
}

} // namespace

BENCHMARK(eventsToCommand)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The test command logs every run; the debug output would dominate the measurement.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
