// Set-volume commands per second through the engine: IZandor6::triggerNode runs a command node of
// the set-volume action, which sets the master level of a null sink of a private sound server and
// waits for the server's answer. Levels alternate so that every command changes the sink.
#include "pulsefixture.h"

#include "shared/action.h"
#include "shared/commandnode.h"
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

using namespace Nortavex;

namespace
{

constexpr qint64 OsDeviceId = 2;

void setVolume(benchmark::State& state, const QString& operation, const QString& control)
{
    ZandorTest::PulseFixture pulse;
    QString error;
    if (!pulse.start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    QTemporaryDir dir;
    const QString plugins = dir.filePath(QStringLiteral("plugins"));
    QDir().mkpath(plugins);
    if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/libsystemactions.so"),
            plugins + QStringLiteral("/libsystemactions.so"))) {
        state.SkipWithError("system actions plug-in not built");
        return;
    }
    Settings settings(dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("data")),
        QStringLiteral("bench"), QStringLiteral("bench"), true);
    settings.setEnabledDevices({ quint64(OsDeviceId) });
    EngineHub hub;
    Engine engine(settings, hub, dir.filePath(QStringLiteral("app")));
    engine.pluginManager()->setPluginDirectory(plugins);
    engine.start();
    if (!engine.pluginManager()->device(OsDeviceId, true)) {
        state.SkipWithError("system actions plug-in not loaded");
        return;
    }
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setId(1);
    QList<CommandNodePtr> nodes;
    for (int i = 0; i < 2; ++i) {
        auto node = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        node->setId(quint64(2 + i));
        node->setActionType(30);
        node->setActionSubType(1);
        node->action()->setiValue1(operation);
        node->action()->setiValue2(i ? QStringLiteral("40") : QStringLiteral("60"));
        node->action()->setsValue1(QStringLiteral("alpha"));
        node->action()->setsValue2(control);
        BaseNode::addChild(file, node);
        nodes << node;
    }
    engine.tree().addFile(file);
    qint64 n = 0;
    for (auto _ : state) {
        bool found = false;
        engine.triggerNode(file->fileId(), nodes.at(int(n++ & 1))->id(), &found);
        // The mixer's change notices are handled as they come, as the engine's loop would.
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(n);
    if (!pulse.pactl({ QStringLiteral("get-sink-volume"), QStringLiteral("alpha") }).contains(QLatin1String("%")))
        state.SkipWithError("sink not reachable");
}

void setMaster(benchmark::State& state)
{
    setVolume(state, QStringLiteral("6"), QStringLiteral("MASTER"));
}

void setChannel(benchmark::State& state)
{
    setVolume(state, QStringLiteral("6"), QStringLiteral("CHANNEL_1"));
}

void toggleMute(benchmark::State& state)
{
    setVolume(state, QStringLiteral("5"), QStringLiteral("MUTE"));
}

} // namespace

BENCHMARK(setMaster)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(setChannel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(toggleMute)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
