// Script plug-in actions per second through the engine (an event in, the module's
// triggerCommand returning 2), and the time of the model replay after Engine::resetLua for one
// component with 100 devices of 10 controls each.
#include "benchengine.h"
#include "script/ilua.h"
#include "shared/devicecollection.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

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

bool writeModule(const QString& app)
{
    QDir().mkpath(app + QStringLiteral("/plugins/bench"));
    QFile d(app + QStringLiteral("/plugins/bench/bench.plugin"));
    QFile m(app + QStringLiteral("/plugins/bench/module.lua"));
    if (!d.open(QIODevice::WriteOnly) || !m.open(QIODevice::WriteOnly))
        return false;
    return d.write(descriptor) > 0 && m.write(module) > 0;
}

ZandorBench::EngineSetup benchSetup()
{
    ZandorBench::EngineSetup setup;
    setup.pluginFiles = QStringList { QStringLiteral(ZANDOR_PLUGIN_DIR "/libscripthost.so") };
    setup.enabledDevices = { BenchId };
    setup.prepare = writeModule;
    return setup;
}

void scriptPluginActions(benchmark::State& state)
{
    ZandorBench::BenchEngine b(benchSetup());
    if (b.failure() || !b.engine().pluginManager()->action(BenchId, 1)) {
        state.SkipWithError("script plug-in not loaded");
        return;
    }
    auto command = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    command->setId(4);
    command->setActionType(qint64(BenchId));
    command->setActionSubType(1);
    b.engine().tree().addFile(ZandorBench::eventMacroFile(QStringLiteral("go"), command));

    for (auto _ : state)
        b.run(QStringLiteral("go"), 1, 1);
    state.counters["actions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void replayAfterReset(benchmark::State& state)
{
    ZandorBench::BenchEngine b(benchSetup());
    if (b.failure()) {
        state.SkipWithError("script plug-in not loaded");
        return;
    }
    int controls = 0;
    auto* manager = b.engine().pluginManager()->device(BenchId, true)->componentManager();
    for (Component* component : manager->deviceCollection()->components())
        for (Device* device : component->findDevices(QString()))
            controls += device->controls().size();
    if (controls != 1000) {
        state.SkipWithError("the model was not built");
        return;
    }
    for (auto _ : state)
        b.engine().resetLua();
    state.counters["controls"] = controls;
}

} // namespace

BENCHMARK(scriptPluginActions)->Unit(benchmark::kMicrosecond);
BENCHMARK(replayAfterReset)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return ZandorBench::benchMain(argc, argv, false);
}
