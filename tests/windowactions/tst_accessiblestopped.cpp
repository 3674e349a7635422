// Lookups and messages flooded from several threads at a real GTK 3 or Qt program while it is
// stopped (SIGSTOP), goes on and ends, with this thread's GLib loop turning as the GUI thread's
// does beside the engine: nothing crashes, every call ends within its bound, the program is found
// again once it goes on, and a program that is stopped holds up neither the lookups in another
// program nor, once given up on, the lookups queued behind it. ZANDOR_FLOOD_ROUNDS=N runs N
// rounds of each (a release build shows what the sanitizers hide).

#include "a11yfixture.h"
#include "probekinds.h"

#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "desktop/windowmessages.h"
#include "shared/target.h"

#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

using namespace Nortavex;

namespace
{

constexpr int Limit = 400;
constexpr int Flooders = 4;

QList<HWND> matches(const QString& window, int matchBy, const QString& name, const QString& role)
{
    Target target;
    target.setMatchBy(matchBy);
    target.setName(window);
    target.setChildName(name);
    target.setChildClassName(role);
    FindWindows finder;
    QList<HWND> found;
    if (finder.fastMatch(&target))
        for (WindowObject* match : finder.findChildren<WindowObject*>())
            found << match->wnd();
    return found;
}

// This thread's loop turns for a while, waiting in its poll as the GUI thread does (not in steps
// of its own): a source on the default main context is handled the moment it is due.
void turn(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Turns the loop until the condition holds or the time is up.
bool turnUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        turn(50);
    }
    return true;
}

QString programFile(const QString& kind)
{
    return kind == QLatin1String("GTK") ? ZandorTest::gtkProbeProgram() : ZandorTest::qtProbeProgram();
}

// Threads that ask the program everything the window commands ask, over and over, until stopped;
// the longest any one call took.
class Flood
{
public:
    explicit Flood(const QString& window)
    {
        for (int i = 0; i < Flooders; ++i)
            m_threads.emplace_back([this, window, i] { run(window, i); });
    }

    ~Flood() { stop(); }

    void stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

    qint64 longestMs() const { return m_longest.load(); }
    int calls() const { return m_calls.load(); }

private:
    void timed(const std::function<void()>& call)
    {
        QElapsedTimer clock;
        clock.start();
        call();
        const qint64 took = clock.elapsed();
        qint64 longest = m_longest.load();
        while (took > longest && !m_longest.compare_exchange_weak(longest, took)) { }
        ++m_calls;
    }

    void run(const QString& window, int which)
    {
        while (!m_stop) {
            switch (which) {
            case 0:
                timed([&] { matches(window, 0x41, QStringLiteral("Press me"), QString()); });
                break;
            case 1:
                timed([&] {
                    for (HWND box : matches(window, 0x81, QString(), QStringLiteral("check box")))
                        SendMessage(box, BM_GETCHECK, 0, 0);
                });
                break;
            case 2:
                timed([&] {
                    for (HWND button : matches(window, 0x41, QStringLiteral("Press me"), QString()))
                        GetWindowText(button);
                });
                break;
            default:
                timed([&] {
                    for (HWND top : matches(window, 0x1, QString(), QString()))
                        FindWindowEx(top, 0, QString(), QStringLiteral("No control by this name"));
                });
                break;
            }
        }
    }

    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_longest { 0 };
    std::atomic<int> m_calls { 0 };
    std::vector<std::thread> m_threads;
};

} // namespace

class TstAccessibleStopped : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    ZandorTest::AccessibilityBus m_bus { m_display };

    // A program on the bus, published (read back by the fixture's own helper).
    ZandorTest::ProbeWindow* startProgram(const QString& kind, const QString& title)
    {
        auto* p = new ZandorTest::ProbeWindow(m_display, this);
        if (!p->startProgram(programFile(kind), { title }, m_bus.environment(), 30000)) {
            delete p;
            return nullptr;
        }
        QDeadlineTimer deadline(30000);
        while (!m_bus.read(p->pid(), QStringLiteral("push button"), QStringLiteral("Press me"))
                    .value(QStringLiteral("found"))
                    .toBool()) {
            if (deadline.hasExpired()) {
                delete p;
                return nullptr;
            }
            QTest::qWait(100);
        }
        return p;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_bus.start(&error), qPrintable(error));
        SetAccessibilityCallLimit(Limit);
    }

    void cleanupTestCase()
    {
        SetAccessibilityCallLimit(DefaultAccessibilityCallLimitMs);
        m_bus.stop();
    }

    // Stopped twice with calls in flight, going on in between, then ended (asked to quit, or
    // killed while stopped) with the flood still going.
    void floodStopResumeEnd_data() { ZandorTest::probeKinds(); }
    void floodStopResumeEnd()
    {
        QFETCH(QString, kind);
        const int rounds = qEnvironmentVariableIsSet("ZANDOR_FLOOD_ROUNDS")
            ? qMax(1, qEnvironmentVariableIntValue("ZANDOR_FLOOD_ROUNDS"))
            : 2;
        for (int round = 0; round < rounds; ++round) {
            const QString title = QStringLiteral("Flood %1 Probe %2").arg(kind).arg(round);
            ZandorTest::ProbeWindow* program = startProgram(kind, title);
            QVERIFY2(program, qPrintable(title));
            auto cleanup = qScopeGuard([program] {
                ::kill(pid_t(program->pid()), SIGCONT);
                delete program;
            });
            const pid_t pid = pid_t(program->pid());
            Flood flood(title);
            turn(100);
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            turn(3 * Limit);
            QCOMPARE(::kill(pid, SIGCONT), 0);
            // Found again while the flood goes on.
            QVERIFY(turnUntil(
                [&] { return !matches(title, 0x41, QStringLiteral("Press me"), QString()).isEmpty(); },
                20000));
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            turn(3 * Limit);
            if (round % 2) {
                QCOMPARE(::kill(pid, SIGKILL), 0);
            } else {
                QCOMPARE(::kill(pid, SIGCONT), 0);
                program->writeLine(QStringLiteral("quit"));
            }
            QVERIFY(turnUntil([program] { return !program->isRunning(); }, 20000));
            turn(Limit);
            flood.stop();
            qDebug() << "round" << round << ":" << flood.calls() << "calls, the longest" << flood.longestMs()
                     << "ms";
            // A call waits the limit, a message that has started acting a few of its calls more.
            QVERIFY2(flood.longestMs() < 8 * qMax(Limit, 500) + 2000,
                qPrintable(QString::number(flood.longestMs())));
        }
    }

    // While one program is stopped, lookups in another go on at once; the lookups queued behind the
    // first one that waited for the stopped program fail at once, each told as unanswered.
    void stoppedHoldsUpNothing()
    {
        constexpr int Queued = 40;
        constexpr int SlowLimit = 5000;
        SetAccessibilityCallLimit(SlowLimit);
        auto restore = qScopeGuard([] { SetAccessibilityCallLimit(Limit); });
        QScopedPointer<ZandorTest::ProbeWindow> stopped(
            startProgram(QStringLiteral("Qt"), QStringLiteral("Stopped Qt Probe")));
        QScopedPointer<ZandorTest::ProbeWindow> live(
            startProgram(QStringLiteral("GTK"), QStringLiteral("Live GTK Probe")));
        QVERIFY(stopped && live);
        QVERIFY(!matches(QStringLiteral("Stopped Qt Probe"), 0x41, QStringLiteral("Press me"), QString())
                     .isEmpty());
        const pid_t pid = pid_t(stopped->pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        for (int i = 0; i < Queued; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("control lookup: no answer within %1 ms").arg(SlowLimit)));

        std::atomic<int> unanswered { 0 };
        std::atomic<qint64> queuedMs { 0 };
        QElapsedTimer clock;
        clock.start();
        std::thread queue([&] {
            for (int i = 0; i < Queued; ++i) {
                const AccessibilityWatch watch;
                matches(QStringLiteral("Stopped Qt Probe"), 0x41, QStringLiteral("No control by this name"),
                    QString());
                unanswered += watch.unanswered() ? 1 : 0;
            }
            queuedMs = clock.elapsed();
        });
        auto join = qScopeGuard([&] { queue.join(); });
        QTest::qWait(50);
        QElapsedTimer liveClock;
        liveClock.start();
        std::atomic<bool> done { false };
        std::atomic<int> found { 0 };
        std::thread other([&] {
            found = matches(QStringLiteral("Live GTK Probe"), 0x41, QStringLiteral("Press me"), QString())
                        .size();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 4 * SlowLimit);
        const qint64 liveMs = liveClock.elapsed();
        other.join();
        join.dismiss();
        queue.join();
        qDebug() << "lookup in the live program" << liveMs << "ms;" << Queued
                 << "behind the stopped one over after" << queuedMs.load() << "ms";
        QCOMPARE(found.load(), 1);
        QVERIFY2(liveMs < SlowLimit / 2, qPrintable(QString::number(liveMs)));
        QCOMPARE(unanswered.load(), Queued);
        QVERIFY2(queuedMs.load() < 2 * SlowLimit, qPrintable(QString::number(queuedMs.load())));
    }
};

QTEST_MAIN(TstAccessibleStopped)
#include "tst_accessiblestopped.moc"
