// Matching window targets that name a control inside real GTK 3 and Qt Widgets windows of about
// 30, 200 and 300 accessible objects, through a private accessibility bus: the first lookup in a
// program just started (once it is published, and the moment its window shows); a lookup by role
// with more than 200 matches; the first lookup in a window whose controls changed (a check box is added
// before each, so that the window is walked again); the first lookup of a renamed control; the
// same lookup repeated on the unchanged window; and the command under a press, as event capture
// asks. Counters: the median and the maximum per lookup in milliseconds, and the window's object
// count.

#include "a11yfixture.h"

#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "shared/target.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

struct Program {
    std::shared_ptr<ZandorTest::ProbeWindow> window;
    QString title;
    int objects = 0;
};

// By kind and extra controls.
QMap<QString, Program>* programs = nullptr;

QString key(const QString& kind, int extra)
{
    return kind + QString::number(extra);
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool lookup(const QString& title, const QString& name)
{
    Nortavex::Target target;
    target.setMatchBy(0x41);
    target.setName(title);
    target.setChildName(name);
    FindWindows finder;
    return finder.fastMatch(&target) && finder.children().size() == 1;
}

void report(benchmark::State& state, std::vector<double>& times, int objects)
{
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["objects"] = objects;
}

// One lookup, its time kept; false (the case given up) when it finds nothing.
bool timedLookup(
    benchmark::State& state, std::vector<double>& times, const QString& title, const QString& name)
{
    QElapsedTimer timer;
    timer.start();
    const bool found = lookup(title, name);
    times.push_back(timer.nsecsElapsed() / 1e6);
    if (!found)
        state.SkipWithError("not found");
    return found;
}

// The program runs the command, outside the timing; the lookup then asks for the name.
void lookupAfter(benchmark::State& state, const QString& kind, int extra, const QString& command)
{
    Program& p = (*programs)[key(kind, extra)];
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("%1 %2").arg(command).arg(++round);
        if (!p.window->command(command + QLatin1Char(' ') + name)) {
            state.SkipWithError("the program did not run the command");
            break;
        }
        // The toolkit shows the new control a moment after the program has made it.
        spin(100);
        state.ResumeTiming();
        if (!timedLookup(state, times, p.title, name))
            break;
    }
    report(state, times, p.objects);
}

void repeatedLookup(benchmark::State& state, const QString& kind, int extra)
{
    Program& p = (*programs)[key(kind, extra)];
    const QString name = QStringLiteral("Option B");
    lookup(p.title, name);
    std::vector<double> times;
    for (auto _ : state) {
        if (!timedLookup(state, times, p.title, name))
            break;
    }
    report(state, times, p.objects);
}

ZandorTest::DisplayFixture* displayFixture = nullptr;
ZandorTest::AccessibilityBus* accessibilityBus = nullptr;

// What event capture asks at each left press: the command under the point, here the button.
void commandAt(benchmark::State& state, const QString& kind, int extra)
{
    Program& p = (*programs)[key(kind, extra)];
    // Measured before the rename rounds rename the button.
    const QJsonArray e
        = accessibilityBus->read(p.window->pid(), QStringLiteral("push button"), QStringLiteral("Press me"))
              .value(QStringLiteral("extents"))
              .toArray();
    const POINT at { e.at(0).toInt() + e.at(2).toInt() / 2, e.at(1).toInt() + e.at(3).toInt() / 2 };
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const HWND control = AccessibleCommandAt(p.window->window(), at);
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!control) {
            state.SkipWithError("not found");
            break;
        }
    }
    report(state, times, p.objects);
}

// A program started anew for each round: nothing of it is remembered. It is waited for, outside
// the timing, until an independent reader finds its button on the bus.
void newProgram(benchmark::State& state, const QString& kind, int extra)
{
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString title = QStringLiteral("Fresh %1 %2 %3").arg(kind).arg(extra).arg(++round);
        auto window = std::make_unique<ZandorTest::ProbeWindow>(*displayFixture);
        const QString program
            = kind == QLatin1String("GTK") ? ZandorTest::gtkProbeProgram() : QStringLiteral(ZANDOR_QT_PROBE);
        bool published = window->startProgram(
            program, { title, QString::number(extra) }, accessibilityBus->environment(), 30000);
        QDeadlineTimer deadline(30000);
        while (published
            && !accessibilityBus
                    ->read(window->pid(), QStringLiteral("push button"), QStringLiteral("Press me"))
                    .value(QStringLiteral("found"))
                    .toBool()) {
            if (deadline.hasExpired())
                published = false;
            spin(100);
        }
        if (!published) {
            state.SkipWithError("program did not publish itself");
            break;
        }
        state.ResumeTiming();
        const bool found = timedLookup(state, times, title, QStringLiteral("Option B"));
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
        if (!found)
            break;
    }
    report(state, times, (*programs)[key(kind, extra)].objects);
}

// A lookup by role of every check box, hidden ones too (GTK's lie mostly outside its scrolled
// view): a few hundred matches, each asked for its state. Counter: the matches.
void byRole(benchmark::State& state, const QString& kind, int extra)
{
    Program& p = (*programs)[key(kind, extra)];
    Nortavex::Target target;
    target.setMatchBy(0x81);
    target.setName(p.title);
    target.setChildClassName(QStringLiteral("check box"));
    target.setMatchHidden(state.range(0) != 0);
    std::vector<double> times;
    int matches = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        FindWindows finder;
        finder.fastMatch(&target);
        times.push_back(timer.nsecsElapsed() / 1e6);
        matches = finder.children().size();
        if (matches == 0) {
            state.SkipWithError("none found");
            break;
        }
    }
    report(state, times, p.objects);
    state.counters["matches"] = matches;
}

// A program started anew for each round, looked up the moment its window is on the desktop.
void newProgramAtOnce(benchmark::State& state, const QString& kind)
{
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString title = QStringLiteral("At Once %1 %2").arg(kind).arg(++round);
        auto window = std::make_unique<ZandorTest::ProbeWindow>(*displayFixture);
        const QString program
            = kind == QLatin1String("GTK") ? ZandorTest::gtkProbeProgram() : QStringLiteral(ZANDOR_QT_PROBE);
        bool shown = window->startProgram(program, { title }, accessibilityBus->environment(), 30000);
        Nortavex::Target top;
        top.setMatchBy(0x1);
        top.setName(title);
        QDeadlineTimer deadline(30000);
        for (;;) {
            FindWindows finder;
            if (!shown || (finder.fastMatch(&top) && !finder.children().isEmpty()))
                break;
            if (deadline.hasExpired())
                shown = false;
            spin(5);
        }
        if (!shown) {
            state.SkipWithError("program did not show its window");
            break;
        }
        state.ResumeTiming();
        const bool found = timedLookup(state, times, title, QStringLiteral("Press me"));
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
        if (!found)
            break;
    }
    report(state, times, 0);
}

// The programs of the lookups by role: more than 200 check boxes.
constexpr int ManyBoxes = 240;

// Extra check boxes for about 30, 200 and 300 objects in each toolkit (GTK's flow box adds a
// child object per box).
const QList<QPair<QString, QList<int>>> Sizes { { QStringLiteral("GTK"), { 0, 85, 135, ManyBoxes } },
    { QStringLiteral("Qt"), { 0, 170, 270, ManyBoxes } } };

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
    displayFixture = &display;
    accessibilityBus = &bus;
    QMap<QString, Program> started;
    programs = &started;
    for (const auto& size : Sizes) {
        const QString& kind = size.first;
        for (int extra : size.second) {
            Program p;
            p.title = QStringLiteral("Bench %1 %2").arg(kind).arg(extra);
            p.window = std::make_shared<ZandorTest::ProbeWindow>(display);
            const QString program = kind == QLatin1String("GTK") ? ZandorTest::gtkProbeProgram()
                                                                 : QStringLiteral(ZANDOR_QT_PROBE);
            if (!p.window->startProgram(
                    program, { p.title, QString::number(extra) }, bus.environment(), 30000)) {
                std::fprintf(stderr, "bench_accessiblematch: %s did not start\n", qPrintable(p.title));
                return 1;
            }
            // Published once the program has registered with the bus.
            QDeadlineTimer deadline(30000);
            while (!lookup(p.title, QStringLiteral("Press me"))) {
                if (deadline.hasExpired()) {
                    std::fprintf(
                        stderr, "bench_accessiblematch: %s did not publish itself\n", qPrintable(p.title));
                    return 1;
                }
                spin(100);
            }
            Nortavex::Target target;
            target.setMatchBy(0x1);
            target.setName(p.title);
            FindWindows finder;
            if (finder.fastMatch(&target) && !finder.children().isEmpty())
                p.objects
                    = AccessibleDescendants(finder.findChildren<WindowObject*>().value(0)->wnd()).size();
            const QString k = key(kind, extra);
            started.insert(k, p);
            if (extra == ManyBoxes) {
                // Hidden ones matched too (1), or only those shown (0).
                benchmark::RegisterBenchmark(qPrintable(QStringLiteral("byRole/%1/%2").arg(kind).arg(extra)),
                    [kind, extra](benchmark::State& state) { byRole(state, kind, extra); })
                    ->Arg(1)
                    ->Arg(0)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(50);
                continue;
            }
            benchmark::RegisterBenchmark(
                qPrintable(QStringLiteral("changedWindow/%1/%2").arg(kind).arg(extra)),
                [kind, extra](
                    benchmark::State& state) { lookupAfter(state, kind, extra, QStringLiteral("grow")); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10);
            benchmark::RegisterBenchmark(qPrintable(QStringLiteral("commandAt/%1/%2").arg(kind).arg(extra)),
                [kind, extra](benchmark::State& state) { commandAt(state, kind, extra); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10);
            benchmark::RegisterBenchmark(
                qPrintable(QStringLiteral("renamedControl/%1/%2").arg(kind).arg(extra)),
                [kind, extra](
                    benchmark::State& state) { lookupAfter(state, kind, extra, QStringLiteral("rename")); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(20);
            benchmark::RegisterBenchmark(qPrintable(QStringLiteral("newProgram/%1/%2").arg(kind).arg(extra)),
                [kind, extra](benchmark::State& state) { newProgram(state, kind, extra); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
            benchmark::RegisterBenchmark(
                qPrintable(QStringLiteral("repeatedLookup/%1/%2").arg(kind).arg(extra)),
                [kind, extra](benchmark::State& state) { repeatedLookup(state, kind, extra); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(50);
        }
    }
    for (const auto& size : Sizes)
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("newProgramAtOnce/%1").arg(size.first)),
            [kind = size.first](benchmark::State& state) { newProgramAtOnce(state, kind); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
