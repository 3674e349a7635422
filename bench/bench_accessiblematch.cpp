// Matching a window target that names a control inside a GTK window of about 200 controls,
// through a private accessibility bus, beside the same window matched without child fields.

#include "a11yfixture.h"

#include "desktop/findwindows.h"
#include "shared/target.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace
{
constexpr int ExtraControls = 190;
const QString Title = QStringLiteral("Bench Accessible Window");

void match(benchmark::State& state, int matchBy, const QString& childName, const QString& childClass)
{
    Nortavex::Target target;
    target.setMatchBy(matchBy);
    target.setName(Title);
    target.setChildName(childName);
    target.setChildClassName(childClass);
    FindWindows finder;
    for (auto _ : state) {
        const bool found = finder.fastMatch(&target);
        benchmark::DoNotOptimize(found);
        if (!found)
            state.SkipWithError("no match");
    }
}

// Today's cost: the window by its title alone.
void windowOnly(benchmark::State& state)
{
    match(state, 0x1, QString(), QString());
}

// The last control of the tree by name: the whole tree is walked.
void controlByName(benchmark::State& state)
{
    match(state, 0x41, QStringLiteral("Press me"), QString());
}

void controlByRole(benchmark::State& state)
{
    match(state, 0x81, QString(), QStringLiteral("push button"));
}

BENCHMARK(windowOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(controlByName)->Unit(benchmark::kMillisecond);
BENCHMARK(controlByRole)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ZandorTest::DisplayFixture display;
    ZandorTest::AccessibilityBus bus(display);
    QString error;
    if (!display.start(&error) || !bus.start(&error)) {
        std::fprintf(stderr, "bench_accessiblematch: %s\n", qPrintable(error));
        return 1;
    }
    ZandorTest::ProbeWindow program(display);
    if (!program.startProgram(ZandorTest::gtkProbeProgram(), { Title, QString::number(ExtraControls) },
            bus.environment(), 30000)) {
        std::fprintf(stderr, "bench_accessiblematch: the GTK program did not start\n");
        return 1;
    }
    // Published once the program has registered with the bus.
    QDeadlineTimer deadline(30000);
    while (!bus.read(program.pid(), QStringLiteral("push button"), QStringLiteral("Press me"))
                .value(QStringLiteral("found"))
                .toBool()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "bench_accessiblematch: the GTK program did not publish itself\n");
            return 1;
        }
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
