// Device-manager conditions per second through the engine: IZandor6::triggerEvent matches one
// event node, its macro holds a device-manager condition comparing a control's value, and the
// condition reads the back end's store; the control named by its id (arg 0) or by its path (arg 1).
#include "benchengine.h"
#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/devicemanagerstorage.h"
#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagerrequest.h"
#include "shared/nodes.h"
#include "zandor/izandor6private.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

using namespace Nortavex;

namespace
{

constexpr qint64 ActionsId = ZandorBench::CoreActionsId;
constexpr int ConditionSubType = 54;

void dmConditions(benchmark::State& state)
{
    const bool byPath = state.range(0) == 1;
    ZandorBench::BenchEngine bench(ZandorBench::coreActionsSetup());
    if (bench.failure()) {
        state.SkipWithError(bench.failure());
        return;
    }
    auto* host
        = static_cast<IZandor6Private*>(bench.engine().queryInterface(IZandor6Private::interfaceId, nullptr));
    if (!host) {
        state.SkipWithError("no private host");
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

    auto condition = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
    condition->setId(4);
    condition->setActionType(ActionsId);
    condition->setActionSubType(ConditionSubType);
    condition->action()->setiValue1(byPath ? path : QString::number(ids.first()));
    condition->action()->setiValue2(QStringLiteral("5"));
    condition->action()->setiValue3(QStringLiteral("7"));
    condition->action()->setsValue1(QStringLiteral("10"));
    bench.engine().tree().addFile(ZandorBench::eventMacroFile(QStringLiteral("go"), condition));

    for (auto _ : state)
        bench.run(QStringLiteral("go"), 1, 1);
    if (bench.errors())
        state.SkipWithError("the condition logged errors");
    state.counters["conditions/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    host->deref();
}

} // namespace

BENCHMARK(dmConditions)->Arg(0)->Arg(1)->ArgName("byPath")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return ZandorBench::benchMain(argc, argv, false);
}
