#include "zipcodes.h"

#include <QFile>
#include <benchmark/benchmark.h>

// The last code of the table: the worst case of the settings window's zip lookup.
static void BM_ZipLookupLast(benchmark::State& state)
{
    for (auto _ : state) {
        QFile table(zipCodeTablePath());
        if (!table.open(QIODevice::ReadOnly)) {
            state.SkipWithError("zip-code table missing");
            return;
        }
        ZipCodeRecord record;
        const bool found = findZipCode(table, QStringLiteral("99950"), &record);
        benchmark::DoNotOptimize(found);
        if (!found || record.city != QLatin1String("Ketchikan")) {
            state.SkipWithError("99950 not found");
            return;
        }
    }
}
BENCHMARK(BM_ZipLookupLast)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
