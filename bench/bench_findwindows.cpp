// Matching a window target among 200 managed windows on a private Xvfb display with openbox.

#include "displayfixture.h"

#include "desktop/findwindows.h"
#include "shared/target.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
constexpr int WindowCount = 200;

// Maps the windows and waits on the display's events until the manager lists them all.
bool makeWindows(Display* d)
{
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, PropertyChangeMask);
    for (int i = 0; i < WindowCount; ++i) {
        const Window w = XCreateSimpleWindow(d, root, 10 * (i % 50), 10 * (i / 50), 100, 80, 0, 0, 0);
        const QByteArray title = "Bench window " + QByteArray::number(i);
        XStoreName(d, w, title.constData());
        QByteArray name = "bench" + QByteArray::number(i);
        QByteArray klass = "BenchClass" + QByteArray::number(i);
        XClassHint hint { name.data(), klass.data() };
        XSetClassHint(d, w, &hint);
        XMapWindow(d, w);
    }
    XFlush(d);
    const Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    for (int round = 0; round < 2000; ++round) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data);
        if (data)
            XFree(data);
        if (count >= WindowCount)
            return true;
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
        }
        pollfd fd = { ConnectionNumber(d), POLLIN, 0 };
        ::poll(&fd, 1, 100);
    }
    return false;
}

void match(benchmark::State& state, int matchBy, const QString& name, const QString& className)
{
    Nortavex::Target target;
    target.setMatchBy(matchBy);
    target.setName(name);
    target.setClassName(className);
    FindWindows finder;
    for (auto _ : state) {
        const bool found = finder.fastMatch(&target);
        benchmark::DoNotOptimize(found);
        if (!found)
            state.SkipWithError("no match");
    }
}

void byTitle(benchmark::State& state)
{
    match(state, 0x1, QStringLiteral("Bench window 100"), QString());
}

void byClass(benchmark::State& state)
{
    match(state, 0x2, QString(), QStringLiteral("BenchClass100"));
}
} // namespace

BENCHMARK(byTitle)->Unit(benchmark::kMicrosecond);
BENCHMARK(byClass)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ZandorTest::DisplayFixture display;
    QString error;
    if (!display.start(&error)) {
        std::fprintf(stderr, "no display: %s\n", qPrintable(error));
        return 1;
    }
    Display* d = XOpenDisplay(display.display().toLocal8Bit().constData());
    if (!d || !makeWindows(d)) {
        std::fprintf(stderr, "windows were not managed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    XCloseDisplay(d);
    return 0;
}
