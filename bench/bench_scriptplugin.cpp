// Script plug-in actions per second through the engine (an event in, the module's
// triggerCommand returning 2), and the time of the model replay after Engine::resetLua for one
// component with 100 devices of 10 controls each.
#include "script/ilua.h"
#include "shared/devicecollection.h"
#include "shared/engine.h"
#include "shared/engineservice.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"
#include "shared/settings.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace Nortavex;

namespace
{

constexpr quint64 BenchId = 7399;

const char* descriptor = "name = 'Bench'\ndescription = 'bench'\nid = 7399\n"
                         "backEndScriptName = 'bench.module'\nbackEndComponentManager = true\n";

// Devices and controls are made on the first start only (kept in the settings store).
const char* module = R"(
local Obj = {}
local C = {}
function C:createComponent(qt, parent) return {} end
function C:createDevice(qt, parent) return {} end
function C:createControl(qt, parent) return {} end
local M = {}
function M:createDeviceCollection(qt) return setmetatable({}, { __index = C }) end
local D = {}
function D:createComponentManager(m) self.m = m return setmetatable({}, { __index = M }) end
function D:actions()
    return { { subType = 1, name = "Bench/Two", nodeType = 3,
               triggerCommand = function(self, node, event) return 2 end } }
end
function D:start()
    if self.ctx.loadSettings(self.ctx.id) == "made" then return end
    self.ctx.saveSettings(self.ctx.id, "made")
    local devices = {}
    for d = 1, 100 do
        local controls = {}
        for k = 1, 10 do controls[k] = '{"name":"k' .. k .. '","internalId":"k' .. d .. '.' .. k .. '"}' end
        devices[d] = '{"name":"d' .. d .. '","internalId":"d' .. d .. '","controls":[' .. table.concat(controls, ",") .. ']}'
    end
    self.m:createDevs('{"name":"bench","devices":[' .. table.concat(devices, ",") .. ']}')
end
return { new = function(ctx) return setmetatable({ ctx = ctx }, { __index = D }) end }
)";

struct BenchEngine {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    EngineHub hub;
    std::unique_ptr<Engine> engine;
    bool ok = false;

    BenchEngine()
    {
        const QString plugins = dir.filePath(QStringLiteral("plugins"));
        const QString app = dir.filePath(QStringLiteral("app"));
        QDir().mkpath(plugins);
        QDir().mkpath(app + QStringLiteral("/plugins/bench"));
        if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/libscripthost.so"),
                plugins + QStringLiteral("/libscripthost.so")))
            return;
        QFile d(app + QStringLiteral("/plugins/bench/bench.plugin"));
        QFile m(app + QStringLiteral("/plugins/bench/module.lua"));
        if (!d.open(QIODevice::WriteOnly) || !m.open(QIODevice::WriteOnly))
            return;
        d.write(descriptor);
        m.write(module);
        d.close();
        m.close();
        settings.reset(new Settings(app, dir.filePath(QStringLiteral("data")), QStringLiteral("bench"),
            QStringLiteral("bench"), true));
        settings->setEnabledDevices({ BenchId });
        engine.reset(new Engine(*settings, hub, app));
        engine->pluginManager()->setPluginDirectory(plugins);
        engine->start();
        ok = bool(engine->pluginManager()->action(BenchId, 1));
    }
    ~BenchEngine()
    {
        if (engine)
            engine->shutdown();
    }
};

void scriptPluginActions(benchmark::State& state)
{
    BenchEngine b;
    if (!b.ok) {
        state.SkipWithError("script plug-in not loaded");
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
    auto command = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    command->setId(4);
    command->setActionType(qint64(BenchId));
    command->setActionSubType(1);
    BaseNode::addChild(macro, command);
    b.engine->tree().addFile(file);

    int done = 0;
    auto c = QObject::connect(b.engine.get(), &Engine::eventProcessed, [&done](const Event&) { ++done; });
    for (auto _ : state) {
        const int before = done;
        b.engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
        while (done == before)
            QCoreApplication::processEvents();
    }
    QObject::disconnect(c);
    state.counters["actions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void replayAfterReset(benchmark::State& state)
{
    BenchEngine b;
    if (!b.ok) {
        state.SkipWithError("script plug-in not loaded");
        return;
    }
    int controls = 0;
    auto* manager = b.engine->pluginManager()->device(BenchId, true)->componentManager();
    for (Component* component : manager->deviceCollection()->components())
        for (Device* device : component->findDevices(QString()))
            controls += device->controls().size();
    if (controls != 1000) {
        state.SkipWithError("the model was not built");
        return;
    }
    for (auto _ : state)
        b.engine->resetLua();
    state.counters["controls"] = controls;
}

} // namespace

BENCHMARK(scriptPluginActions)->Unit(benchmark::kMicrosecond);
BENCHMARK(replayAfterReset)->Unit(benchmark::kMillisecond);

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
