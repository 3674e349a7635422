// Device-manager conditions per second through the engine: IZandor6::triggerEvent matches one
// event node, its macro holds a device-manager condition comparing a control's value, and the
// condition reads the back end's store; the control named by its id (arg 0) or by its path (arg 1).
#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/devicemanagerstorage.h"
#include "shared/engine.h"
#include "shared/engineservice.h"
#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagerrequest.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"
#include "shared/settings.h"
#include "zandor/izandor6private.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace Nortavex;

namespace
{

constexpr qint64 ActionsId = 4;
constexpr int ConditionSubType = 54;

void dmConditions(benchmark::State& state)
{
    const bool byPath = state.range(0) == 1;
    QTemporaryDir dir;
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
    auto* host = static_cast<IZandor6Private*>(engine.queryInterface(IZandor6Private::interfaceId, nullptr));
    if (!engine.pluginManager()->device(ActionsId, true) || !host) {
        state.SkipWithError("core actions plug-in not loaded");
        return;
    }

    // A component with a device of twenty controls; the one tested is the last.
    Component component;
    component.setName(QStringLiteral("Bench"));
    auto* device = new Device(&component);
    device->setName(QStringLiteral("Bench device"));
    for (int i = 0; i < 20; ++i) {
        auto* control = new Control(device);
        control->setName(QStringLiteral("control %1").arg(i));
        control->setDtype(Control::RANGE);
        control->setValue(QStringLiteral("50"));
    }
    if (auto request = host->deviceManagerCommands()->addComponent(component))
        request->execute();
    const QString path = QStringLiteral("///Bench device///control 19");
    QList<quint64> ids;
    QElapsedTimer waited;
    waited.start();
    while (ids.isEmpty() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        host->deviceManagerStorage()->getControlIdsByPath(path, ids);
    }
    if (ids.isEmpty()) {
        state.SkipWithError("control not stored");
        host->deref();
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
    auto condition = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
    condition->setId(4);
    condition->setActionType(ActionsId);
    condition->setActionSubType(ConditionSubType);
    condition->action()->setiValue1(byPath ? path : QString::number(ids.first()));
    condition->action()->setiValue2(QStringLiteral("5"));
    condition->action()->setiValue3(QStringLiteral("7"));
    condition->action()->setsValue1(QStringLiteral("10"));
    BaseNode::addChild(macro, condition);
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
        engine.triggerEvent(QStringLiteral("go"), 1, {}, 1);
        while (done == before)
            QCoreApplication::processEvents();
    }
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    if (errors)
        state.SkipWithError("the condition logged errors");
    state.counters["conditions/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    host->deref();
    engine.shutdown();
}

} // namespace

BENCHMARK(dmConditions)->Arg(0)->Arg(1)->ArgName("byPath")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
