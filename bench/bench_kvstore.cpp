// The key-value store and the settings as a script or a front end changes them: the cost of a
// set including the write of the file it leads to.
#include "shared/kvstore.h"
#include "shared/settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Nortavex;

namespace
{

// A store already holding `keys` values of `length` characters.
void fill(KVStore& store, int keys, int length)
{
    for (int i = 0; i < keys; ++i)
        store.setValue(QStringLiteral("key %1").arg(i), QString(length, QLatin1Char('a' + i % 26)));
    store.save();
}

} // namespace

// Sets spread over turns of the event loop, `perTurn` in each; every turn ends with what the
// store writes for it. Args: value length, sets per turn.
void BM_KvSet(benchmark::State& state)
{
    const int length = int(state.range(0));
    const int perTurn = int(state.range(1));
    QTemporaryDir dir;
    KVStore store(dir.path());
    store.setMaxValueLength(length);
    fill(store, 40, length);
    const QString a(length, QLatin1Char('x'));
    const QString b(length, QLatin1Char('y'));
    qint64 n = 0;
    for (auto _ : state) {
        // Each set changes a value: the 40 keys in turn, each to the other text every round.
        for (int i = 0; i < perTurn; ++i, ++n)
            store.setValue(QStringLiteral("key %1").arg(n % 40), (n / 40) % 2 ? a : b);
        QCoreApplication::processEvents();
    }
    store.save();
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_KvSet)
    ->Args({ 64, 1 })
    ->Args({ 64, 40 })
    ->Args({ 64 * 1024, 1 })
    ->Args({ 64 * 1024, 40 })
    ->Unit(benchmark::kMicrosecond);

// One settings change, stored at once as the back end does.
void BM_SettingsSet(benchmark::State& state)
{
    QTemporaryDir dir;
    Settings settings(dir.path(), dir.path(), QStringLiteral("bench"), QStringLiteral("bench"), true);
    settings.setOpenFiles(
        { QStringLiteral("/home/bench/house.zdl"), QStringLiteral("/home/bench/garden.zdl") });
    bool odd = false;
    for (auto _ : state) {
        settings.setCity(odd ? QStringLiteral("Bergen") : QStringLiteral("Oslo"));
        odd = !odd;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsSet)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
