// Script actions per second through the engine: IZandor6::triggerEvent matches one event node,
// its macro runs a script action whose Lua returns true, and the action runs its true node; one
// event per round trip, and in bursts of 64.
#include "shared/engine.h"
#include "shared/engineservice.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"
#include "shared/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace Nortavex;

namespace
{

constexpr qint64 ActionsId = 4;
constexpr int ScriptSubType = 34;

void runScripts(benchmark::State& state, int burst)
{
    QTemporaryDir dir;
    // Only the core actions library, so that no other plug-in's start-up is measured.
    const QString plugins = dir.filePath(QStringLiteral("plugins"));
    QDir().mkpath(plugins);
    if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/libzandoractions.so"),
            plugins + QStringLiteral("/libzandoractions.so"))) {
        state.SkipWithError("core actions plug-in not built");
        return;
    }
    Settings settings(dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("data")),
        QStringLiteral("bench"), QStringLiteral("bench"), true);
    settings.setEnabledDevices({ quint64(ActionsId) });
    EngineHub hub;
    Engine engine(settings, hub, dir.filePath(QStringLiteral("app")));
    engine.pluginManager()->setPluginDirectory(plugins);
    engine.start();
    if (!engine.pluginManager()->device(ActionsId, true)) {
        state.SkipWithError("core actions plug-in not loaded");
        return;
    }

    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setId(1);
    BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
    macro->setId(2);
    BaseNode::addChild(file, macro);
    auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
    event->setId(3);
    event->setEventString(QStringLiteral("go"));
    BaseNode::addChild(macro, event);
    auto script = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    script->setId(4);
    script->setName(QStringLiteral("bench script"));
    script->setActionType(ActionsId);
    script->setActionSubType(ScriptSubType);
    script->action()->setsValue1(QStringLiteral("return true"));
    script->action()->setFileGUID1(file->fileId());
    script->action()->setlValue1(5);
    BaseNode::addChild(macro, script);
    BaseNodePtr target = BaseNode::create(BaseNode::MacroCommandNodeType);
    target->setId(5);
    BaseNode::addChild(file, target);
    engine.tree().addFile(file);

    int done = 0;
    int errors = 0;
    QMetaObject::Connection c1
        = QObject::connect(&engine, &Engine::eventProcessed, [&done](const Event&) { ++done; });
    QMetaObject::Connection c2 = QObject::connect(&engine, &Engine::logSent,
        [&errors](int level, const QString&, const QString&, const QString&, quint64) {
            if (level >= IZandor6::Error)
                ++errors;
        });
    for (auto _ : state) {
        const int before = done;
        for (int i = 0; i < burst; ++i)
            engine.triggerEvent(QStringLiteral("go"), 1, {}, 1);
        while (done < before + burst)
            QCoreApplication::processEvents();
    }
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    if (errors)
        state.SkipWithError("the script action logged errors");
    state.counters["scripts/s"]
        = benchmark::Counter(double(state.iterations()) * burst, benchmark::Counter::kIsRate);
    engine.shutdown();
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

BENCHMARK(scriptActions)->Unit(benchmark::kMicrosecond);
BENCHMARK(scriptActionsBurst)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    // As a back end runs without a debug output: nothing asks for debug lines to be formatted.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
