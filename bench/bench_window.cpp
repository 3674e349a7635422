// The real main window, drawn offscreen, logged in to its in-process back end (the back end on a
// thread of its own, as `zandor6 --inproc` runs it) while events arrive at a steady rate, one in
// twelve with a text never seen before. For each rate: the window's main-thread CPU per event
// and as a share of one core, whether it stayed connected, and how far its Log lags behind the
// engine (each event carries the time it was raised; the Log's newest row is looked at as it
// is shown), and whether the Log keeps repainting (its paints a second, the longest time
// without one).
//
// ZANDOR_BENCH_WINDOW_SECONDS sets the time per rate (10 s unless set).

#include "clientsettings.h"
#include "frontendcore.h"
#include "loggerdialog.h"
#include "loggermodel.h"
#include "logobject.h"
#include "mainwindow.h"

#include "shared/backend.h"
#include "shared/engine.h"
#include "shared/metatypes.h"
#include "shared/settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{
const QString Password = QStringLiteral("bench-window");

// Paints of the Log's rows, and the longest time between two of them.
class PaintWatch : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (clock.isValid())
                longestGapMs = qMax(longestGapMs, clock.restart());
            else
                clock.start();
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }

    QElapsedTimer clock;
    qint64 paints = 0;
    qint64 longestGapMs = 0;
};

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The back end on a thread of its own, as the program runs it in process.
class BackendThread : public QThread
{
public:
    BackendThread(const QString& appDir, const QString& dataDir)
        : m_appDir(appDir)
        , m_dataDir(dataDir)
    {
    }

    quint16 waitForPort()
    {
        QMutexLocker lock(&m_mutex);
        while (!m_published)
            m_ready.wait(&m_mutex);
        return m_port;
    }
    Nortavex::Engine* engine() const { return m_engine; }
    void stop()
    {
        if (m_backend)
            QMetaObject::invokeMethod(
                m_backend, [this] { m_backend->quit(); }, Qt::QueuedConnection);
        wait();
    }

protected:
    void run() override
    {
        Nortavex::Settings settings(
            m_appDir, m_dataDir, QStringLiteral("benchhost"), QStringLiteral("bench"), true);
        settings.setZandorComPassword(Password);
        settings.setZandorComPort(0);
        Nortavex::Backend backend(settings, nullptr);
        m_backend = &backend;
        const quint16 port = backend.init();
        {
            QMutexLocker lock(&m_mutex);
            m_port = port;
            m_engine = port ? backend.engine() : nullptr;
            m_published = true;
            m_ready.wakeAll();
        }
        if (port)
            exec();
        m_backend = nullptr;
    }

private:
    QString m_appDir;
    QString m_dataDir;
    QMutex m_mutex;
    QWaitCondition m_ready;
    bool m_published = false;
    quint16 m_port = 0;
    Nortavex::Backend* m_backend = nullptr;
    Nortavex::Engine* m_engine = nullptr;
};

void windowUnderLoad(benchmark::State& state)
{
    const int rate = int(state.range(0));
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZANDOR_BENCH_WINDOW_SECONDS", &ok);
    const qint64 durationMs = (ok && seconds > 0 ? seconds : 10) * 1000LL;

    QTemporaryDir dir;
    const QString appDir = dir.filePath(QStringLiteral("app"));
    const QString dataDir = dir.filePath(QStringLiteral("data"));
    const QString clientDir = dir.filePath(QStringLiteral("client"));
    for (const QString& path : { appDir, dataDir, clientDir })
        QDir().mkpath(path);

    BackendThread backend(appDir, dataDir);
    backend.start();
    const quint16 port = backend.waitForPort();
    if (!port || !backend.engine()) {
        backend.wait();
        state.SkipWithError("the back end did not start");
        return;
    }

    for (auto _ : state) {
        Nortavex::ClientSettings clientSettings { QDir(appDir), QDir(clientDir) };
        MainWindow window(clientSettings, appDir, clientDir, nullptr, QStringLiteral("benchhost"),
            QStringLiteral("bench"), { QStringLiteral("127.0.0.1") }, Password, port, false, QString(), true);
        window.show();
        Nortavex::ZandorConnection& connection = window.core().connection();
        QElapsedTimer wait;
        wait.start();
        while (!connection.isConnected() && wait.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!connection.isConnected()) {
            state.SkipWithError("the window did not connect");
            break;
        }

        int losses = 0;
        QObject::connect(&connection, &Nortavex::ZandorConnection::connectionLost, [&losses] { ++losses; });
        // The lag of the Log: the newest row's raising time against now, each time rows are shown.
        LoggerDialog* log = window.findChild<LoggerDialog*>();
        double lagSumMs = 0;
        double lagMaxMs = 0;
        qint64 lagSamples = 0;
        qint64 shown = 0;
        // Rows that never showed, as the Log tells them in their place.
        qint64 toldSkipped = 0;
        const QString skippedText = QStringLiteral(" rows skipped");
        QObject::connect(
            log->model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
                shown += last - first + 1;
                for (int i = first; i <= last; ++i) {
                    const LogObject* row = log->model()->row(i);
                    if (row->rowKind() != LogObject::LogRow || !row->message().contains(skippedText))
                        continue;
                    --shown;
                    toldSkipped += row->message().section(QLatin1Char(' '), 0, 0).toLongLong();
                }
                const LogObject* row = log->model()->row(last);
                if (!row || row->payloads().isEmpty())
                    return;
                bool isStamp = false;
                const qint64 stamp = row->payloads().first().toLongLong(&isStamp);
                if (!isStamp)
                    return;
                const double lag = double(monotonicNs() - stamp) / 1e6;
                lagSumMs += lag;
                lagMaxMs = qMax(lagMaxMs, lag);
                ++lagSamples;
            });

        // The events, raised at a steady pace from a thread of their own.
        Nortavex::Engine* engine = backend.engine();
        std::atomic<bool> running { true };
        std::atomic<qint64> raised { 0 };
        std::thread source([&] {
            const auto start = std::chrono::steady_clock::now();
            qint64 n = 0;
            while (running.load()) {
                const auto due = start + std::chrono::microseconds(n * 1000000LL / rate);
                std::this_thread::sleep_until(due);
                const QString text = n % 12 == 0 ? QStringLiteral("reading %1").arg(n)
                                                 : QStringLiteral("button %1").arg(n % 12);
                engine->triggerEvent(text, 77, { QString::number(monotonicNs()) }, 1);
                raised.store(++n);
            }
        });

        // The Log in front, as a user watching it has it, in a window of a usual size.
        window.resize(1400, 900);
        for (QWidget* parent = log->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* dock = qobject_cast<QDockWidget*>(parent)) {
                dock->raise();
                break;
            }
        }
        // The view that shows the Log's rows: a window that stops repainting stops painting it.
        PaintWatch paintWatch;
        for (QAbstractItemView* view : log->findChildren<QAbstractItemView*>())
            view->viewport()->installEventFilter(&paintWatch);

        const double cpuBefore = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        // The window's own loop, idle in its poll between arrivals as in the program.
        QEventLoop loop;
        QTimer::singleShot(int(durationMs), &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = threadCpuSeconds() - cpuBefore;
        const double wall = clock.elapsed() / 1000.0;
        const qint64 paints = paintWatch.paints;
        const qint64 paintGapMs = paintWatch.clock.isValid()
            ? qMax(paintWatch.longestGapMs, paintWatch.clock.elapsed())
            : qint64(wall * 1000);
        running.store(false);
        source.join();
        // The rows still on their way.
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();

        const double events = double(raised.load());
        state.counters["events"] = events;
        state.counters["main_cpu_us_per_event"] = events > 0 ? cpu / events * 1e6 : 0;
        state.counters["main_core_share"] = wall > 0 ? cpu / wall : 0;
        state.counters["stayed_connected"] = losses == 0 && connection.isConnected() ? 1 : 0;
        state.counters["lag_ms_mean"] = lagSamples ? lagSumMs / lagSamples : 0;
        state.counters["lag_ms_max"] = lagMaxMs;
        state.counters["rows_shown"] = double(shown);
        state.counters["rows_told_skipped"] = double(toldSkipped);
        state.counters["log_paints_per_s"] = wall > 0 ? paints / wall : 0;
        state.counters["log_paint_gap_ms_max"] = double(paintGapMs);
        state.counters["palette_rows"] = window.core().eventModel().rowCount();
        window.close();
    }
    backend.stop();
}

BENCHMARK(windowUnderLoad)->Arg(2000)->Arg(5000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZANDOR6_NO_MESSAGE_BOXES", "1");
    // The diagnostics of a busy run would measure the terminal.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    Nortavex::registerMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
