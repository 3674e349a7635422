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

// The pairs whose keys match a wildcard pattern, in a store of `keys` keys of `length`
// characters: the key's number, "b", then "a" to the end. "*a*a…*ab" is what a backtracking
// matcher takes longest over: a "b" is there, but never at the end. The same ending in a class
// and "a" is walked to the end of every key. Args: keys, key length, pattern (0: the costly one,
// 1: a prefix, 2: everything, 3: the costly one walked).
void BM_KvWildcardValues(benchmark::State& state)
{
    const int keys = int(state.range(0));
    const int length = int(state.range(1));
    QTemporaryDir dir;
    KVStore store(dir.path());
    store.setMaxTotalLength(qint64(keys) * (length + 8));
    for (int i = 0; i < keys; ++i) {
        const QString number = QString::number(i);
        store.setValue(number + QLatin1Char('b') + QString(length - number.size() - 1, QLatin1Char('a')),
            QStringLiteral("v"));
    }
    const QString patterns[] = { QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*ab"), QStringLiteral("1*"),
        QStringLiteral("*"), QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*[b]a") };
    const QString pattern = patterns[state.range(2)];
    qint64 matched = 0;
    for (auto _ : state)
        matched = store.values(pattern).size();
    state.counters["matched"] = double(matched);
    state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_KvWildcardValues)
    ->Args({ 2000, 1000, 0 })
    ->Args({ 2000, 1000, 1 })
    ->Args({ 2000, 1000, 2 })
    ->Args({ 2000, 1000, 3 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
