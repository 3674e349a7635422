// Runs whose command waits for work elsewhere: the command suspends the run, the run returns at
// once, and the rest of it (later siblings, enclosing lists, the caller of a goto) runs exactly
// once, in order, when the token is resumed. Uses the test plug-in's command ("suspend" in its
// first integer field) and the core actions plug-in's goto.

#include "enginefixture.h"

#include "pluginlibrary.h"
#include "shared/pluginmanager.h"
#include "zandor/izandor6private.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

constexpr qint64 TestDeviceId = 9001;
constexpr qint64 ActionsDeviceId = 4;
constexpr int GotoSubType = 10;
constexpr int ScriptSubType = 34;
constexpr quint64 MarkerCommand = 41;

CommandNodePtr command(BaseNodePtr parent, quint64 id, const QString& result = QStringLiteral("2"))
{
    auto node = addCommand(parent, id, TestDeviceId, 1);
    node->action()->setsValue1(QStringLiteral("cmd %1").arg(id));
    node->action()->setiValue1(result);
    return node;
}

CommandNodePtr suspending(BaseNodePtr parent, quint64 id)
{
    return command(parent, id, QStringLiteral("suspend"));
}

CommandNodePtr jump(BaseNodePtr parent, quint64 id, quint64 target)
{
    auto node = addCommand(parent, id, ActionsDeviceId, GotoSubType);
    node->action()->setlValue1(target);
    return node;
}

BaseNodePtr macro(BaseNodePtr parent, quint64 id, const QString& event = QString())
{
    auto node = add(parent, BaseNode::MacroCommandNodeType, id);
    if (!event.isEmpty())
        addEvent(node, id + 1000, event);
    return node;
}

enum Scenario {
    InMacroOfOwner,
    InGotoSubRun,
    TwiceInOneRun,
    StopInRemainder,
    ReturnInRemainder,
    StopInGotoRemainder,
    StopInScriptRemainder,
    MacroRemoved,
    FileClosed,
};

// Macro 10 runs on "go"; macro 20 runs on "go" as well, after it. Macro 30 is a goto target
// without an event.
FileNodePtr build(Scenario scenario)
{
    auto file = makeFile();
    auto m10 = macro(file, 10, QStringLiteral("go"));
    auto m30 = macro(file, 30);
    switch (scenario) {
    case InMacroOfOwner:
    case MacroRemoved:
    case FileClosed: {
        command(m10, 11);
        auto inner = macro(m10, 12);
        command(inner, 13);
        suspending(inner, 14);
        command(inner, 15);
        command(m10, 16);
        break;
    }
    case InGotoSubRun:
        command(m10, 11);
        jump(m10, 12, 30);
        command(m10, 16);
        suspending(m30, 31);
        command(m30, 32);
        break;
    case TwiceInOneRun:
        suspending(m10, 11);
        jump(m10, 12, 30);
        command(m10, 16);
        suspending(m30, 31);
        command(m30, 32);
        break;
    case StopInRemainder:
    case ReturnInRemainder: {
        auto inner = macro(m10, 12);
        suspending(inner, 14);
        command(inner, 15, scenario == StopInRemainder ? QStringLiteral("0") : QStringLiteral("1"));
        command(inner, 17);
        command(m10, 16);
        break;
    }
    case StopInScriptRemainder: {
        // A script's chosen node runs nested, but the script keeps a stop there to itself.
        auto script = addCommand(m10, 12, ActionsDeviceId, ScriptSubType);
        script->action()->setsValue1(QStringLiteral("return true"));
        script->action()->setFileGUID1(file->fileId());
        script->action()->setlValue1(30);
        command(m10, 16);
        suspending(m30, 31);
        command(m30, 32, QStringLiteral("0"));
        command(m30, 33);
        break;
    }
    case StopInGotoRemainder:
        jump(m10, 12, 30);
        command(m10, 16);
        suspending(m30, 31);
        command(m30, 32, QStringLiteral("0"));
        command(m30, 33);
        break;
    }
    auto m20 = macro(file, 20, QStringLiteral("go"));
    command(m20, 21);
    return file;
}

// Macro 40, in a file of its own, runs on "mark" and tells the test that everything queued
// before has happened.
FileNodePtr markerFile()
{
    auto file = makeFile(QStringLiteral("marker"));
    command(macro(file, 40, QStringLiteral("mark")), MarkerCommand);
    return file;
}

// The node ids a spy saw in argument `at`.
QList<quint64> ids(const QSignalSpy& spy, int at = 0)
{
    QList<quint64> got;
    for (const auto& args : spy)
        got << args.at(at).toULongLong();
    return got;
}

} // namespace

Q_DECLARE_METATYPE(QList<quint64>)
typedef QList<QList<quint64>> Steps;
Q_DECLARE_METATYPE(Steps)

class TstSuspendedRuns : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pluginDir;

    std::unique_ptr<Fixture> start()
    {
        std::unique_ptr<Fixture> f(new Fixture);
        f->settings->setEnabledDevices({ quint64(TestDeviceId), quint64(ActionsDeviceId) });
        f->engine->pluginManager()->setPluginDirectory(m_pluginDir.path());
        if (!f->engine->start())
            return nullptr;
        return f;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QList<quint64>>();
        QVERIFY(QFile::link(ZandorTest::PluginLibrary::testPluginPath(),
            m_pluginDir.filePath(QStringLiteral("libzandortestplugin.so"))));
        QVERIFY(QFile::link(QStringLiteral(ZANDOR_PLUGIN_DIR "/libzandoractions.so"),
            m_pluginDir.filePath(QStringLiteral("libzandoractions.so"))));
    }

    // `before`: the commands run by the event itself; `steps`: those run by each resume in turn
    // (each resume takes the next token reported), after which the marker event runs.
    void restRunsOnceAfterResume_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QList<quint64>>("before");
        QTest::addColumn<Steps>("steps");
        // Suspended commands, their callers and the macros around them are reported as run once,
        // when the rest of the run has gone on.
        QTest::addColumn<QList<quint64>>("reportedAtEnd");
        QTest::newRow("in a macro of an event owner")
            << int(InMacroOfOwner) << QList<quint64> { 11, 13, 14, 21 } << Steps { { 15, 16 } }
            << QList<quint64> { 14, 12, 10 };
        QTest::newRow("in a goto's sub-run") << int(InGotoSubRun) << QList<quint64> { 11, 31, 21 }
                                             << Steps { { 32, 16 } } << QList<quint64> { 31, 30, 12, 10 };
        QTest::newRow("twice in one run")
            << int(TwiceInOneRun) << QList<quint64> { 11, 21 } << Steps { { 31 }, { 32, 16 } }
            << QList<quint64> { 11, 31, 30, 12, 10 };
        QTest::newRow("stop in the rest") << int(StopInRemainder) << QList<quint64> { 14, 21 }
                                          << Steps { { 15 } } << QList<quint64> { 14, 12, 10 };
        QTest::newRow("return in the rest") << int(ReturnInRemainder) << QList<quint64> { 14, 21 }
                                            << Steps { { 15 } } << QList<quint64> { 14, 12, 10 };
        QTest::newRow("stop in a goto's rest") << int(StopInGotoRemainder) << QList<quint64> { 31, 21 }
                                               << Steps { { 32 } } << QList<quint64> { 31, 30, 12, 10 };
        QTest::newRow("stop in a script's rest") << int(StopInScriptRemainder) << QList<quint64> { 31, 21 }
                                                 << Steps { { 32, 16 } } << QList<quint64> { 31, 30, 12, 10 };
        QTest::newRow("macro taken out before resume")
            << int(MacroRemoved) << QList<quint64> { 11, 13, 14, 21 } << Steps { {} } << QList<quint64> {};
        QTest::newRow("file closed before resume")
            << int(FileClosed) << QList<quint64> { 11, 13, 14, 21 } << Steps { {} } << QList<quint64> {};
    }

    void restRunsOnceAfterResume()
    {
        QFETCH(int, scenario);
        QFETCH(QList<quint64>, before);
        QFETCH(Steps, steps);
        QFETCH(QList<quint64>, reportedAtEnd);
        auto f = start();
        QVERIFY(f);
        QObject* device = f->engine->pluginManager()->device(TestDeviceId, true).data();
        QVERIFY(device);
        QVERIFY(f->engine->pluginManager()->action(ActionsDeviceId, GotoSubType));
        auto file = build(Scenario(scenario));
        QVERIFY(f->engine->tree().addFile(file));
        QVERIFY(f->engine->tree().addFile(markerFile()));
        auto* host
            = static_cast<IZandor6Private*>(f->engine->queryInterface(IZandor6Private::interfaceId, nullptr));
        QVERIFY(host);

        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy suspended(device, SIGNAL(commandSuspended(quint64, quint64)));
        QSignalSpy executed(f->engine.get(), &Engine::nodeExecuted);
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        QSignalSpy logs(f->engine.get(), &Engine::logSent);
        f->engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(ids(ran), before);
        QCOMPARE(suspended.count(), 1);
        for (quint64 id : reportedAtEnd)
            QVERIFY(!ids(executed, 1).contains(id));

        QList<quint64> expected = before;
        for (int step = 0; step < steps.size(); ++step) {
            QCOMPARE(suspended.count(), step + 1);
            const quint64 token = suspended.at(step).at(1).toULongLong();
            QVERIFY(token != 0);
            if (step == 0 && scenario == MacroRemoved)
                f->engine->tree().find(file->fileId(), 12)->detach();
            if (step == 0 && scenario == FileClosed)
                QVERIFY(f->engine->tree().removeFile(file->fileId()));
            host->resumeRun(token);
            // Queued behind the resume: once the marker ran, the resumed rest has run too.
            f->engine->triggerEvent(QStringLiteral("mark"), 1, {}, 1);
            QTRY_VERIFY(ids(ran).contains(MarkerCommand));
            QCOMPARE(ran.takeLast().at(0).toULongLong(), MarkerCommand);
            expected += steps.at(step);
            QCOMPARE(ids(ran), expected);
        }
        QCOMPARE(suspended.count(), steps.size());
        for (quint64 id : reportedAtEnd)
            QCOMPARE(ids(executed, 1).count(id), 1);

        // A token already used, or never given, changes nothing.
        const int runs = ran.count();
        host->resumeRun(suspended.first().at(1).toULongLong());
        host->resumeRun(987654);
        f->engine->triggerEvent(QStringLiteral("mark"), 1, {}, 1);
        QTRY_COMPARE(ran.count(), runs + 1);
        QCOMPARE(ran.last().at(0).toULongLong(), MarkerCommand);
        for (const auto& args : logs)
            QVERIFY2(args.at(0).toInt() < IZandor6::Error, qPrintable(args.at(2).toString()));
        host->deref();
    }

    // Outside a command there is no run to keep: the caller does its work in place.
    void noSuspensionOutsideCommands()
    {
        auto f = start();
        QVERIFY(f);
        auto* host
            = static_cast<IZandor6Private*>(f->engine->queryInterface(IZandor6Private::interfaceId, nullptr));
        QVERIFY(host);
        QCOMPARE(host->suspendRun(), quint64(0));
        host->deref();
    }

    // Past the cap of waiting runs a command that asks to wait fails at once: its run goes on in
    // place, one Log row tells of it (however many fail within a minute), and the runs that
    // wait still go on when resumed; then there is room again.
    void commandsPastTheCapFail()
    {
        constexpr int Cap = 2;
        constexpr int Events = 5;
        auto f = start();
        QVERIFY(f);
        f->engine->setMaxSuspendedRuns(Cap);
        QObject* device = f->engine->pluginManager()->device(TestDeviceId, true).data();
        QVERIFY(f->engine->tree().addFile(build(InMacroOfOwner)));
        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy suspended(device, SIGNAL(commandSuspended(quint64, quint64)));
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        QSignalSpy logs(f->engine.get(), &Engine::logSent);
        for (int i = 0; i < Events; ++i)
            f->engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
        QTRY_COMPARE(done.count(), Events);

        QList<quint64> tokens = ids(suspended, 1);
        QCOMPARE(tokens.size(), Events);
        QCOMPARE(tokens.mid(Cap), QVector<quint64>(Events - Cap, IZandor6Private::RunsFull).toList());
        QVERIFY(!tokens.mid(0, Cap).contains(0) && !tokens.mid(0, Cap).contains(IZandor6Private::RunsFull));
        QCOMPARE(f->engine->suspendedRuns(), Cap);
        // The failed commands' runs went on at once; the waiting ones did not.
        QList<quint64> expected;
        for (int i = 0; i < Events; ++i)
            expected
                += i < Cap ? QList<quint64> { 11, 13, 14, 21 } : QList<quint64> { 11, 13, 14, 15, 16, 21 };
        QCOMPARE(ids(ran), expected);
        int rows = 0;
        for (const auto& args : logs) {
            if (args.at(1).toString() != QLatin1String("Engine::suspendRun"))
                continue;
            ++rows;
            QCOMPARE(args.at(0).toInt(), int(IZandor6::Error));
            QVERIFY2(args.at(2).toString().startsWith(QStringLiteral("%1 runs wait").arg(Cap)),
                qPrintable(args.at(2).toString()));
            QCOMPARE(args.at(4).toULongLong(), quint64(14));
        }
        QCOMPARE(rows, 1);

        for (quint64 token : tokens.mid(0, Cap))
            f->engine->resumeRun(token);
        QTRY_COMPARE(f->engine->suspendedRuns(), 0);
        QTRY_COMPARE(ran.count(), expected.size() + 2 * Cap);
        for (int i = 0; i < Cap; ++i)
            expected += QList<quint64> { 15, 16 };
        QCOMPARE(ids(ran), expected);
        f->engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
        QTRY_COMPARE(suspended.count(), Events + 1);
        QVERIFY(suspended.last().at(1).toULongLong() != IZandor6Private::RunsFull);
        QCOMPARE(f->engine->suspendedRuns(), 1);
    }

    // Left waiting at shutdown, a run never goes on, and resuming it then is harmless.
    void shutdownDropsWaitingRuns()
    {
        auto f = start();
        QVERIFY(f);
        QObject* device = f->engine->pluginManager()->device(TestDeviceId, true).data();
        auto file = build(InMacroOfOwner);
        QVERIFY(f->engine->tree().addFile(file));
        QSignalSpy suspended(device, SIGNAL(commandSuspended(quint64, quint64)));
        QSignalSpy executed(f->engine.get(), &Engine::nodeExecuted);
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        f->engine->triggerEvent(QStringLiteral("go"), 1, {}, 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(suspended.count(), 1);
        const quint64 token = suspended.first().at(1).toULongLong();
        f->engine->shutdown();
        const int reports = executed.count();
        f->engine->resumeRun(token);
        QCoreApplication::processEvents();
        QCOMPARE(executed.count(), reports);
    }
};

QTEST_GUILESS_MAIN(TstSuspendedRuns)
#include "tst_suspendedruns.moc"
