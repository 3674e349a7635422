// A real back end whose commands look into a Qt program that does not answer the accessibility
// bus (stopped): each lookup waits no longer than the call limit and fails with one log line. The
// lookups of send-message commands run beside the engine, so that a front end logs in and events
// run meanwhile, and the commands after them wait for them.

#include "a11yfixture.h"
#include "frontendfixture.h"
#include "pluginengine.h"

#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "desktop/windowmessages.h"
#include "desktop/windows.h"
#include "shared/commandnode.h"
#include "shared/engine.h"
#include "shared/pluginmanager.h"
#include "shared/settings.h"
#include "shared/target.h"

#include <QScopeGuard>
#include <QtTest>

#include <csignal>

using namespace Nortavex;

namespace
{
const QString Title = QStringLiteral("Slow Qt Probe");
// Enough controls that walking them one slow answer at a time takes far longer than the limit.
constexpr int ExtraControls = 60;
constexpr quint64 SendMessageDevice = 112;

// A send-message command (BM_CLICK) to a control of the slow program that it does not have: the
// whole window is looked through.
CommandNodePtr missingControl(BaseNodePtr parent, quint64 id)
{
    auto node = EngineFixture::addCommand(parent, id, SendMessageDevice, 2);
    node->target()->setMatchBy(0x41);
    node->target()->setName(Title);
    node->target()->setChildName(QStringLiteral("No control by this name"));
    node->action()->setiValue1(QString::number(BM_CLICK));
    node->action()->setiValue2(QStringLiteral("0"));
    node->action()->setiValue3(QStringLiteral("0"));
    return node;
}

// A send-message command to a top-level window that does not exist: no bus, done at once.
CommandNodePtr missingWindow(BaseNodePtr parent, quint64 id)
{
    auto node = EngineFixture::addCommand(parent, id, SendMessageDevice, 2);
    node->target()->setMatchBy(0x1);
    node->target()->setName(QStringLiteral("No window by this title"));
    node->action()->setiValue1(QString::number(BM_CLICK));
    return node;
}

// This process's resident memory.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QList<quint64> executedIds(const QSignalSpy& spy)
{
    QList<quint64> ids;
    for (const auto& args : spy)
        ids << args.at(1).toULongLong();
    return ids;
}
} // namespace

class TstAccessibleEngine : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    ZandorTest::AccessibilityBus m_bus { m_display };
    FrontEndFixture m_fixture;
    ZandorTest::ProbeWindow* m_program = nullptr;

    Engine* engine() { return m_fixture.backend().engine(); }

    // The engine's setting, taken by the plug-in's devices when they start.
    bool setCallLimit(int ms)
    {
        m_fixture.backendSettings().setValue(QStringLiteral("accessibilityCallLimitMs"), ms);
        PluginManager* plugins = engine()->pluginManager();
        return plugins->enableDevice(SendMessageDevice, false)
            && plugins->enableDevice(SendMessageDevice, true);
    }

    // The program's windows are known, as after any earlier command on it: a command then waits
    // on the program itself, up to the limit.
    static bool knowProgramWindows()
    {
        Nortavex::Target known;
        known.setMatchBy(0x41);
        known.setName(Title);
        known.setChildName(QStringLiteral("Press me"));
        FindWindows finder;
        return finder.fastMatch(&known);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_bus.start(&error), qPrintable(error));
        m_program = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_program->startProgram(ZandorTest::qtProbeProgram(),
            { Title, QString::number(ExtraControls) }, m_bus.environment(), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_bus.read(m_program->pid(), QStringLiteral("push button"), QStringLiteral("Press me"))
                .value(QStringLiteral("found"))
                .toBool(),
            30000);
        QVERIFY(
            m_fixture.start({ PluginEngine::pluginPath(QStringLiteral("windowactions")) }, true, { 112 }));
    }

    void cleanupTestCase()
    {
        setCallLimit(DefaultAccessibilityCallLimitMs);
        delete m_program;
        m_fixture.stop();
        m_bus.stop();
    }

    void loginAndEventDuringSlowLookups()
    {
        // Send-message commands to a control the program does not have: the whole window would be
        // looked through.
        auto file = EngineFixture::makeFile();
        QList<CommandNodePtr> commands;
        for (quint64 id = 10; id < 13; ++id)
            commands << missingControl(file, id);
        QVERIFY(engine()->tree().addFile(file));
        // Stopped, not slowed: a program that answers late may still answer within the limit on
        // a fast machine, and then no lookup is given up.
        QVERIFY(knowProgramWindows());
        const pid_t pid = pid_t(m_program->pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        QSignalSpy executed(engine(), &Engine::nodeExecuted);

        // One log line per lookup given up.
        for (int i = 0; i < commands.size(); ++i)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("control lookup: no answer within 1000 ms")));
        int ran = 0;
        for (const CommandNodePtr& node : qAsConst(commands)) {
            QTimer::singleShot(0, engine(), [this, node, &ran] {
                bool found = false;
                engine()->triggerNode(node->fileId(), node->id(), &found);
                ran += found ? 1 : 0;
            });
        }
        // A new front end logs in meanwhile, and an event runs.
        auto client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*client));
        QSignalSpy events(engine(), &Engine::eventSent);
        engine()->triggerEvent(QStringLiteral("during slow lookups"), 112, {}, 0);
        QVERIFY(events.wait(10000) || !events.isEmpty());
        QCOMPARE(events.first().at(1).toString(), QStringLiteral("during slow lookups"));
        QCOMPARE(ran, commands.size());
        // Each command is over once its lookup has been given up.
        QTRY_COMPARE_WITH_TIMEOUT(executedIds(executed), (QList<quint64> { 10, 11, 12 }), 20000);

        resume.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        client.reset();
        QVERIFY(engine()->tree().removeFile(file->fileId()));
    }

    // With a call limit far above the time a login or an event takes, a send-message command that
    // waits on a program that answers nothing (stopped) holds the engine's thread only for a
    // moment; the command after it in its macro and the node after that macro run once each,
    // after it.
    void engineFreeWhileCommandWaits()
    {
        constexpr int Limit = 5000;
        QVERIFY(setCallLimit(Limit));
        auto file = EngineFixture::makeFile();
        auto outer = EngineFixture::add(file, BaseNode::MacroCommandNodeType, 10);
        EngineFixture::addEvent(outer, 11, QStringLiteral("look aside"));
        auto inner = EngineFixture::add(outer, BaseNode::MacroCommandNodeType, 20);
        missingControl(inner, 21);
        missingWindow(inner, 22);
        missingWindow(outer, 23);
        QVERIFY(engine()->tree().addFile(file));
        QVERIFY(knowProgramWindows());
        // Stopped rather than slowed: a slowed program's window is walked within the limit.
        const pid_t pid = pid_t(m_program->pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        // The longest the engine's thread went without its timer's tick.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        tick.setInterval(20);
        connect(
            &tick, &QTimer::timeout, engine(), [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
        QSignalSpy executed(engine(), &Engine::nodeExecuted);
        QSignalSpy processed(engine(), &Engine::eventProcessed);
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("control lookup: no answer within %1 ms").arg(Limit)));
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        tick.start();
        engine()->triggerEvent(QStringLiteral("look aside"), int(SendMessageDevice), {}, 0);
        QVERIFY(processed.wait(3 * Limit));
        const qint64 eventDone = clock.elapsed();

        // A front end logs in and another event runs while the lookup waits.
        clock.restart();
        auto client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*client));
        const qint64 loginDone = clock.elapsed();
        clock.restart();
        engine()->triggerEvent(QStringLiteral("meanwhile"), int(SendMessageDevice), {}, 0);
        QTRY_COMPARE_WITH_TIMEOUT(processed.count(), 2, 3 * Limit);
        const qint64 otherEventDone = clock.elapsed();
        const QList<quint64> meanwhile = executedIds(executed);

        QTRY_VERIFY_WITH_TIMEOUT(executedIds(executed).contains(10), 6 * Limit);
        tick.stop();
        QVERIFY2(eventDone < Limit / 2, qPrintable(QString::number(eventDone)));
        QVERIFY2(loginDone < Limit / 2, qPrintable(QString::number(loginDone)));
        QVERIFY2(otherEventDone < Limit / 2, qPrintable(QString::number(otherEventDone)));
        QVERIFY2(longestGap < Limit / 2, qPrintable(QString::number(longestGap)));
        // Nothing after the waiting command ran before it was over; then everything once, in order.
        QVERIFY(!meanwhile.contains(22) && !meanwhile.contains(23));
        QCOMPARE(executedIds(executed), (QList<quint64> { 21, 22, 20, 23, 10 }));

        resume.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        client.reset();
        QVERIFY(engine()->tree().removeFile(file->fileId()));
        QVERIFY(setCallLimit(DefaultAccessibilityCallLimitMs));
    }

    // Past the cap of waiting runs (lowered here), a send-message command to a program that
    // answers nothing fails at once instead of waiting on the engine's thread: every event is
    // handled, a front end logs in and the engine's timer ticks meanwhile, one Log row tells of
    // the failed commands, and the runs that wait go on once the program answers again.
    void commandsPastTheCapFail()
    {
        constexpr int Limit = 5000;
        constexpr int Cap = 2;
        constexpr int Events = 12;
        QVERIFY(setCallLimit(Limit));
        engine()->setMaxSuspendedRuns(Cap);
        auto restoreCap = qScopeGuard([this] { engine()->setMaxSuspendedRuns(Engine::MaxSuspendedRuns); });
        auto file = EngineFixture::makeFile();
        auto macro = EngineFixture::add(file, BaseNode::MacroCommandNodeType, 50);
        EngineFixture::addEvent(macro, 51, QStringLiteral("past the cap"));
        missingControl(macro, 52);
        missingWindow(macro, 53);
        QVERIFY(engine()->tree().addFile(file));
        QVERIFY(knowProgramWindows());
        const pid_t pid = pid_t(m_program->pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        tick.setInterval(20);
        connect(
            &tick, &QTimer::timeout, engine(), [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
        QSignalSpy executed(engine(), &Engine::nodeExecuted);
        QSignalSpy processed(engine(), &Engine::eventProcessed);
        QSignalSpy logs(engine(), &Engine::logSent);
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        tick.start();
        for (int i = 0; i < Events; ++i)
            engine()->triggerEvent(QStringLiteral("past the cap"), int(SendMessageDevice), {}, 0);
        QTRY_COMPARE_WITH_TIMEOUT(processed.count(), Events, 3 * Limit);
        const qint64 eventsDone = clock.elapsed();
        clock.restart();
        auto client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*client));
        const qint64 loginDone = clock.elapsed();
        QCOMPARE(engine()->suspendedRuns(), Cap);
        // The failed commands' macros ran to their end at once; the waiting ones did not.
        QCOMPARE(executedIds(executed).count(50), Events - Cap);
        QCOMPARE(executedIds(executed).count(53), Events - Cap);
        int rows = 0;
        for (const auto& args : logs)
            rows += args.at(1).toString() == QLatin1String("Engine::suspendRun") ? 1 : 0;
        QCOMPARE(rows, 1);

        resume.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(executedIds(executed).count(50), Events, 6 * Limit);
        tick.stop();
        QCOMPARE(engine()->suspendedRuns(), 0);
        qDebug() << "events handled in" << eventsDone << "ms, login in" << loginDone
                 << "ms, longest gap between ticks" << longestGap << "ms";
        QVERIFY2(eventsDone < Limit / 2, qPrintable(QString::number(eventsDone)));
        QVERIFY2(loginDone < Limit / 2, qPrintable(QString::number(loginDone)));
        QVERIFY2(longestGap < Limit / 2, qPrintable(QString::number(longestGap)));

        client.reset();
        QVERIFY(engine()->tree().removeFile(file->fileId()));
        QVERIFY(setCallLimit(DefaultAccessibilityCallLimitMs));
    }

    // Many send-message commands to a stopped program, then a click on another program's button:
    // the click is delivered while they wait (it does not queue behind them), the first of them
    // waits the call limit and the ones behind it fail at once (one wait for them all, not one
    // each), each with its own Log row; once the program goes on, a command to it is delivered.
    void otherProgramsGoOn()
    {
        constexpr int Limit = 5000;
        // ZANDOR_FLOOD_COMMANDS=N queues N by hand.
        const int Queued = qEnvironmentVariableIsSet("ZANDOR_FLOOD_COMMANDS")
            ? qMax(1, qEnvironmentVariableIntValue("ZANDOR_FLOOD_COMMANDS"))
            : 200;
        QVERIFY(setCallLimit(Limit));
        const QString liveTitle = QStringLiteral("Live GTK Probe");
        ZandorTest::ProbeWindow live(m_display);
        QVERIFY(live.startProgram(ZandorTest::gtkProbeProgram(), { liveTitle }, m_bus.environment(), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_bus.read(live.pid(), QStringLiteral("push button"), QStringLiteral("Press me"))
                .value(QStringLiteral("found"))
                .toBool(),
            30000);
        auto file = EngineFixture::makeFile();
        auto stoppedMacro = EngineFixture::add(file, BaseNode::MacroCommandNodeType, 60);
        EngineFixture::addEvent(stoppedMacro, 61, QStringLiteral("to the stopped one"));
        missingControl(stoppedMacro, 62);
        auto liveMacro = EngineFixture::add(file, BaseNode::MacroCommandNodeType, 70);
        EngineFixture::addEvent(liveMacro, 71, QStringLiteral("to the live one"));
        auto click = EngineFixture::addCommand(liveMacro, 72, SendMessageDevice, 2);
        click->target()->setMatchBy(0x41);
        click->target()->setName(liveTitle);
        click->target()->setChildName(QStringLiteral("Press me"));
        click->action()->setiValue1(QString::number(BM_CLICK));
        click->action()->setiValue2(QStringLiteral("0"));
        click->action()->setiValue3(QStringLiteral("0"));
        QVERIFY(engine()->tree().addFile(file));
        QVERIFY(knowProgramWindows());
        const pid_t pid = pid_t(m_program->pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        QSignalSpy executed(engine(), &Engine::nodeExecuted);
        QSignalSpy logs(engine(), &Engine::logSent);
        for (int i = 0; i < Queued; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("control lookup: no answer within %1 ms").arg(Limit)));
        const qint64 memoryBefore = residentKb();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < Queued; ++i)
            engine()->triggerEvent(QStringLiteral("to the stopped one"), int(SendMessageDevice), {}, 0);
        engine()->triggerEvent(QStringLiteral("to the live one"), int(SendMessageDevice), {}, 0);
        // The engine's thread is this one: waited for with its loop running.
        QTRY_VERIFY_WITH_TIMEOUT(live.lines().contains(QStringLiteral("clicked")), 3 * Limit);
        const qint64 clicked = clock.elapsed();
        // A front end logs in while they wait.
        QElapsedTimer loginClock;
        loginClock.start();
        auto client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*client));
        const qint64 loginMs = loginClock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(executedIds(executed).count(60), Queued, 6 * Limit);
        const qint64 allFailed = clock.elapsed();
        int rows = 0;
        for (const auto& args : logs)
            rows += args.at(1).toString() == QLatin1String("SendMessage")
                    && args.at(2).toString().contains(QStringLiteral("did not answer"))
                ? 1
                : 0;
        client.reset();
        qDebug() << "click on the live program after" << clicked << "ms;" << Queued
                 << "commands to the stopped one over after" << allFailed << "ms; a login took" << loginMs
                 << "ms; resident memory" << memoryBefore << "kB before," << residentKb() << "kB after";
        QVERIFY2(clicked < Limit / 2, qPrintable(QString::number(clicked)));
        QVERIFY2(loginMs < Limit / 2, qPrintable(QString::number(loginMs)));
        QVERIFY2(allFailed < 2 * Limit, qPrintable(QString::number(allFailed)));
        QCOMPARE(rows, Queued);

        // Going on, the program answers the next command again.
        resume.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY(m_program->command(QStringLiteral("rename Press me"), 20000));
        Nortavex::Target known;
        known.setMatchBy(0x41);
        known.setName(Title);
        known.setChildName(QStringLiteral("Press me"));
        QTRY_VERIFY_WITH_TIMEOUT(FindWindows().fastMatch(&known), 20000);
        QVERIFY(engine()->tree().removeFile(file->fileId()));
        QVERIFY(setCallLimit(DefaultAccessibilityCallLimitMs));
    }

    // A send-message click on a GTK 4 check box (which has no action on the bus) turns it; where
    // another program's window lies over it, nothing is clicked and the command fails with one
    // row, sent or posted alike.
    void checkBoxClickOrRow_data()
    {
        QTest::addColumn<bool>("post");
        QTest::newRow("sent") << false;
        QTest::newRow("posted") << true;
    }
    void checkBoxClickOrRow()
    {
        QFETCH(bool, post);
        const QString title = QStringLiteral("Engine GTK 4 Probe");
        ZandorTest::ProbeWindow program(m_display);
        QVERIFY(program.startProgram(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(ZANDOR_GTK4_PROBE), title }, m_bus.environment(), 30000));
        Nortavex::Target box;
        box.setMatchBy(0x41);
        box.setName(title);
        box.setChildName(QStringLiteral("Option A"));
        QTRY_VERIFY_WITH_TIMEOUT(FindWindows().fastMatch(&box), 30000);
        auto file = EngineFixture::makeFile();
        auto click = EngineFixture::addCommand(file, 80, SendMessageDevice, 2);
        click->target()->setMatchBy(0x41);
        click->target()->setName(title);
        click->target()->setChildName(QStringLiteral("Option A"));
        click->action()->setiValue1(QString::number(BM_CLICK));
        click->action()->setiValue2(QStringLiteral("0"));
        click->action()->setiValue3(QStringLiteral("0"));
        click->action()->setbValue2(post ? QStringLiteral("1") : QStringLiteral("0"));
        QVERIFY(engine()->tree().addFile(file));
        auto removeFile = qScopeGuard([&] { engine()->tree().removeFile(file->fileId()); });
        QSignalSpy executed(engine(), &Engine::nodeExecuted);
        QSignalSpy logs(engine(), &Engine::logSent);
        const auto rows = [&logs] {
            QStringList texts;
            for (const auto& args : logs)
                if (args.at(1).toString() == QLatin1String("SendMessage"))
                    texts << args.at(2).toString();
            return texts;
        };
        const auto run = [&] {
            const int before = executedIds(executed).count(80);
            bool found = false;
            engine()->triggerNode(file->fileId(), 80, &found);
            return found && QTest::qWaitFor([&] { return executedIds(executed).count(80) > before; }, 20000);
        };

        RECT window {};
        QVERIFY(GetWindowRect(HWND(program.window()), &window));
        const POINT middle { (window.left + window.right) / 2, (window.top + window.bottom) / 2 };
        {
            ZandorTest::ProbeWindow cover(m_display);
            QVERIFY(cover.start({ QStringLiteral("--title=Cover") }));
            QVERIFY(MoveWindow(HWND(cover.window()), window.left, window.top, window.right - window.left,
                window.bottom - window.top, 1));
            QVERIFY(SetForegroundWindow(HWND(cover.window())));
            QTRY_COMPARE(WindowFromPoint(middle), HWND(cover.window()));
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("another window lies over")));
            QVERIFY(run());
            QTRY_COMPARE(rows().size(), 1);
            QVERIFY2(rows().first().contains(QStringLiteral("did not take the click")),
                qPrintable(rows().first()));
            QCOMPARE(cover.waitForLine(QStringLiteral("press"), 300), QString());
        }
        QTRY_COMPARE(WindowFromPoint(middle), HWND(program.window()));
        QVERIFY(run());
        QTRY_COMPARE_WITH_TIMEOUT(
            program.lines().filter(QStringLiteral("option ")), QStringList { "option 1" }, 10000);
        QCOMPARE(rows().size(), 1);
        program.writeLine(QStringLiteral("quit"));
        QVERIFY(program.waitForExit(10000));
    }

    // A window command on a control goes aside as well; what it reads is set in Lua back on the
    // engine's thread before the rest of the run goes on.
    void captionOfControlAside()
    {
        constexpr quint64 WindowActionsDevice = 1;
        constexpr int GetCaption = 16;
        QVERIFY(engine()->pluginManager()->enableDevice(WindowActionsDevice, true));
        auto file = EngineFixture::makeFile();
        auto macro = EngineFixture::add(file, BaseNode::MacroCommandNodeType, 30);
        EngineFixture::addEvent(macro, 31, QStringLiteral("read caption"));
        auto caption = EngineFixture::addCommand(macro, 32, WindowActionsDevice, GetCaption);
        caption->target()->setMatchBy(0x41);
        caption->target()->setName(Title);
        caption->target()->setChildName(QStringLiteral("Press me"));
        caption->action()->setsValue1(QStringLiteral("probeCaption"));
        missingWindow(macro, 33);
        QVERIFY(engine()->tree().addFile(file));

        QSignalSpy executed(engine(), &Engine::nodeExecuted);
        QSignalSpy console(engine(), &Engine::consoleOutput);
        engine()->triggerEvent(QStringLiteral("read caption"), int(SendMessageDevice), {}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(executedIds(executed).contains(30), 10000);
        QCOMPARE(executedIds(executed), (QList<quint64> { 32, 33, 30 }));
        engine()->runConsoleCode(QStringLiteral("print(probeCaption)"));
        QTRY_VERIFY(!console.isEmpty());
        QCOMPARE(console.last().at(0).toString().trimmed(), QStringLiteral("Press me"));

        QVERIFY(engine()->tree().removeFile(file->fileId()));
        QVERIFY(engine()->pluginManager()->enableDevice(WindowActionsDevice, false));
    }
};

QTEST_MAIN(TstAccessibleEngine)
#include "tst_accessibleengine.moc"
