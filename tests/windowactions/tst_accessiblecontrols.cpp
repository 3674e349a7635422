// Controls inside real GTK 3 and Qt Widgets windows, reached through a private accessibility bus:
// window targets by child name and role, the core actions' "Checkbox Checked", the Lua library
// win and the send-message command. What the programs did is read back over the bus by a helper
// of its own and from the programs' output.

#include "a11yfixture.h"
#include "luachunk.h"
#include "pluginengine.h"
#include "probekinds.h"

#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "desktop/windowmessages.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/conditionalnode.h"
#include "shared/engine.h"
#include "shared/target.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

using namespace Nortavex;
using namespace PluginEngine;

namespace
{
// A test learns which branch a command or condition took from these two ids: run() returns the ids
// that fired, so a list holding only HoldsId means the test held, only FailsId means it did not,
// and an empty list means neither branch ran.
constexpr quint64 HoldsId = 10;
constexpr quint64 FailsId = 11;
} // namespace

// One display, one bus, one engine and one running program per toolkit serve all the tests, so
// whatever a test does to a control is still there for the next one. Qt Test runs the slots in the
// order they are declared, and some rows count on that: the text field is expected to hold its
// starting text before the later tests write to it. A test therefore sets the check boxes it
// depends on first, and counts program output from a value taken just before the action.
class TstAccessibleControls : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    // Declared after m_display because it is built from it; members are destroyed in reverse
    // order, so the bus also goes before the display.
    ZandorTest::AccessibilityBus m_bus { m_display };
    PluginsEngine* m_engine = nullptr;
    // Keyed by the same words the data rows use as kind, "GTK" and "Qt". A row with another word
    // would get a null program from program().
    QMap<QString, ZandorTest::ProbeWindow*> m_programs;

    // Both the argument a program is started with and the window name the targets look for come
    // from here, so the two cannot drift apart. For "GTK" it gives "Accessible GTK Probe".
    static QString title(const QString& kind) { return QStringLiteral("Accessible %1 Probe").arg(kind); }

    ZandorTest::ProbeWindow* program(const QString& kind) { return m_programs.value(kind); }

    // Finds the control by process id, role and name, not by a handle, so the answer does not
    // depend on the handles and searches under test.
    QJsonObject read(const QString& kind, const QString& role, const QString& name, int index = 0)
    {
        return m_bus.read(program(kind)->pid(), role, name, index);
    }

    // False also when the control was not found: a missing "states" value turns into an empty
    // array. Use it to wait for a check mark, not to prove that a box is unchecked.
    bool checkedOnBus(const QString& kind, const QString& name)
    {
        return read(kind, QStringLiteral("check box"), name)
            .value(QStringLiteral("states"))
            .toArray()
            .contains(QStringLiteral("checked"));
    }

    // The result comes back as text, with several return values joined by a comma: a failed call
    // reads "nil," followed by the error number. Handles come back as decimal digits, ready to be
    // placed in the next chunk.
    QString lua(const QString& code) { return runLuaChunk(m_engine->engine(), code); }

    // Runs the node; the ids of the test plug-in's commands that ran.
    QList<quint64> run(BaseNodePtr node)
    {
        // The spy has to exist before the node is triggered, and only commands that fire before
        // triggerNode returns are counted, since nothing here waits for later ones.
        QSignalSpy ran(m_engine->testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        bool found = false;
        m_engine->engine().triggerNode(node->fileId(), node->id(), &found);
        QList<quint64> ids;
        for (const auto& args : ran)
            ids << args.at(0).toULongLong();
        return ids;
    }

    // Builds a fresh file with one command of the given device and sub type, aimed at the
    // program's window, and the two branch commands beside it. The caller narrows the target to a
    // control afterwards; that works because the returned pointer shares the node already in the
    // tree, which is read when it is triggered. Returns null when the tree refuses the file, so
    // callers verify it first.
    CommandNodePtr command(qint64 device, int subType, const QString& kind)
    {
        auto file = makeFile();
        auto node = addCommand(file, 2, device, subType);
        node->target()->setName(title(kind));
        testCommand(file, HoldsId);
        testCommand(file, FailsId);
        // A branch is addressed by file and id together: the first pair is the command to run when
        // the test holds, the second the one for when it does not.
        node->action()->setFileGUID1(file->fileId());
        node->action()->setlValue1(HoldsId);
        node->action()->setFileGUID2(file->fileId());
        node->action()->setlValue2(FailsId);
        return m_engine->engine().tree().addFile(file) ? node : CommandNodePtr();
    }

    // Sent to the program itself, not through the accessibility code under test; "check A 2" makes
    // the first box indeterminate, 1 checks it and 0 clears it. A QVERIFY failing here leaves only
    // this helper: the test is marked as failed, but its next lines still run.
    void setCheck(const QString& kind, const QString& which, int state)
    {
        QVERIFY(program(kind)->command(QStringLiteral("check %1 %2").arg(which).arg(state)));
    }

    static void kinds() { ZandorTest::probeKinds(); }

private slots:
    // The order matters: the bus is started on the running display, and the programs need the
    // bus's environment at launch to be reachable through it. A failure here keeps Qt Test from
    // running the test functions, so they may assume a working engine and both programs.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_bus.start(&error), qPrintable(error));
        // The numbers are the devices to load. Later tests use 4 for the core actions, 112 for
        // send-message and 193 for the window condition, so a test for another device has to add
        // it here.
        m_engine = new PluginsEngine(
            { QStringLiteral("windowactions"), QStringLiteral("zandoractions") }, { 1, 4, 112, 193 });
        QVERIFY(m_engine->ok);
        const QMap<QString, QString> programs { { QStringLiteral("GTK"), ZandorTest::gtkProbeProgram() },
            { QStringLiteral("Qt"), ZandorTest::qtProbeProgram() } };
        for (auto it = programs.cbegin(); it != programs.cend(); ++it) {
            auto* p = new ZandorTest::ProbeWindow(m_display, this);
            QVERIFY2(p->startProgram(it.value(), { title(it.key()) }, m_bus.environment(), 30000),
                qPrintable(it.key()));
            // Inserted only after a successful start, and before the wait below, because read()
            // looks the program up in this map.
            m_programs.insert(it.key(), p);
            // Published once the program has registered with the bus.
            QTRY_VERIFY_WITH_TIMEOUT(read(it.key(), QStringLiteral("push button"), QStringLiteral("Press me"))
                                         .value(QStringLiteral("found"))
                                         .toBool(),
                30000);
        }
    }

    // The programs go first, while the bus they are connected to still runs, and the bus is
    // stopped last. Clearing the map leaves no pointers to deleted programs behind.
    void cleanupTestCase()
    {
        qDeleteAll(m_programs);
        m_programs.clear();
        delete m_engine;
        m_bus.stop();
    }

    void childTargets_data()
    {
        QTest::addColumn<QString>("kind");
        // The rows show how the flags combine: 0x41 compares the child name, 0x81 the child role,
        // and 0xC1, which is 0x41 | 0x81, demands both.
        QTest::addColumn<int>("matchBy");
        QTest::addColumn<QString>("childName");
        QTest::addColumn<QString>("childClass");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("oneMatch"); // -1: off, else matchNum
        QTest::addColumn<QStringList>("found"); // "text|role" of each match
        for (const char* kind : { "GTK", "Qt" }) {
            const QString k = QString::fromLatin1(kind);
            QTest::addRow("%s by name", kind) << k << 0x41 << "Option B"
                                              << "" << false << -1 << QStringList { "Option B|check box" };
            // The list is compared in order, so this row also fixes that matches come as Option A,
            // then Option B. The numbered rows below rely on the same order.
            QTest::addRow("%s by role", kind)
                << k << 0x81 << ""
                << "check box" << false << -1 << QStringList { "Option A|check box", "Option B|check box" };
            QTest::addRow("%s by role, second", kind)
                << k << 0x81 << ""
                << "check box" << false << 1 << QStringList { "Option B|check box" };
            QTest::addRow("%s by role, first", kind)
                << k << 0x81 << ""
                << "check box" << false << 0 << QStringList { "Option A|check box" };
            // Match numbers start at 0, so with two check boxes 2 is one past the end. That must
            // be no match at all, not a fall back to the last box.
            QTest::addRow("%s by role, beyond", kind) << k << 0x81 << ""
                                                      << "check box" << false << 2 << QStringList {};
            QTest::addRow("%s name and role", kind)
                << k << 0xC1 << "Press me"
                << "push button" << false << -1 << QStringList { "Press me|push button" };
            QTest::addRow("%s name, wrong role", kind) << k << 0xC1 << "Press me"
                                                       << "check box" << false << -1 << QStringList {};
            // For a text field the match's name is its content, here the starting text. The row
            // holds only while nothing has written to the field, so it must run before luaWin and
            // sendMessage.
            QTest::addRow("%s text field", kind) << k << 0x81 << ""
                                                 << "text" << false << -1 << QStringList { "start|text" };
            // The path leads through the menu to the item, but the match reports only the last
            // part as its name. The item counts as hidden while its menu is closed, hence the
            // hidden flag.
            QTest::addRow("%s hidden menu item by path", kind)
                << k << 0xC1 << "File > Say hello"
                << "menu item" << true << -1 << QStringList { "Say hello|menu item" };
            // Hidden controls are allowed here, so the empty result comes from the name and not
            // from the visibility filter.
            QTest::addRow("%s no such name", kind) << k << 0x41 << "Nothing here"
                                                   << "" << true << -1 << QStringList {};
        }
    }

    // Each row is checked twice: fastMatch must report a match exactly when the expected list is
    // not empty, and the matches, which the finder holds as child objects, must equal that list.
    void childTargets()
    {
        QFETCH(QString, kind);
        QFETCH(int, matchBy);
        QFETCH(QString, childName);
        QFETCH(QString, childClass);
        QFETCH(bool, hidden);
        QFETCH(int, oneMatch);
        QFETCH(QStringList, found);
        Target target;
        target.setMatchBy(matchBy);
        target.setName(title(kind));
        target.setChildName(childName);
        target.setChildClassName(childClass);
        target.setMatchHidden(hidden);
        // The one column feeds two settings: -1 turns single matching off and leaves number 0,
        // while 1 turns it on and asks for the second match.
        target.setOneMatch(oneMatch >= 0);
        target.setMatchNum(qMax(0, oneMatch));
        FindWindows finder;
        QCOMPARE(finder.fastMatch(&target), !found.isEmpty());
        QStringList got;
        for (WindowObject* match : finder.findChildren<WindowObject*>()) {
            QVERIFY(IsAccessibleHandle(match->wnd()));
            got << match->name() + QLatin1Char('|') + match->className();
            // The process id is taken from the return value, as no output pointer is passed. It
            // proves that the control belongs to this row's program and not to the other
            // toolkit's, which runs at the same time.
            QCOMPARE(GetWindowThreadProcessId(match->wnd(), nullptr), DWORD(program(kind)->pid()));
        }
        QCOMPARE(got, found);
    }

    // The same control keeps its handle; the handle answers as long as the program runs.
    void stableHandles_data() { kinds(); }
    void stableHandles()
    {
        QFETCH(QString, kind);
        Target target;
        target.setMatchBy(0x41);
        target.setName(title(kind));
        target.setChildName(QStringLiteral("Option A"));
        // Two separate finders search from scratch, so equal handles cannot come from one finder
        // reusing its own result.
        FindWindows first;
        FindWindows second;
        QVERIFY(first.fastMatch(&target));
        QVERIFY(second.fastMatch(&target));
        // value(0) is null on an empty list, so both matches have to be verified before it is
        // dereferenced.
        const HWND handle = first.findChildren<WindowObject*>().value(0)->wnd();
        QCOMPARE(second.findChildren<WindowObject*>().value(0)->wnd(), handle);
        QVERIFY(IsWindow(handle));
        QVERIFY(IsWindowVisible(handle));
    }

    void checkboxChecked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<quint64>("branch");
        for (const char* kind : { "GTK", "Qt" }) {
            QTest::addRow("%s checked", kind) << QString::fromLatin1(kind) << 1 << HoldsId;
            QTest::addRow("%s unchecked", kind) << QString::fromLatin1(kind) << 0 << FailsId;
            // Indeterminate is not checked: a box in the third state takes the failing branch,
            // just as an unchecked one does.
            QTest::addRow("%s indeterminate", kind) << QString::fromLatin1(kind) << 2 << FailsId;
        }
    }

    // Traced for state 0: by name only Option A is tested and FailsId runs; by role Option B,
    // checked beforehand, makes it HoldsId; with match number 0 only Option A counts again and it
    // is back to FailsId.
    void checkboxChecked()
    {
        QFETCH(QString, kind);
        QFETCH(int, state);
        QFETCH(quint64, branch);
        setCheck(kind, QStringLiteral("A"), state);
        setCheck(kind, QStringLiteral("B"), 1);
        // Confirms over the bus that the program took the state before the command is judged by
        // it. This tells state 2 from the others but not 0 from 1.
        QCOMPARE(read(kind, QStringLiteral("check box"), QStringLiteral("Option A"))
                     .value(QStringLiteral("states"))
                     .toArray()
                     .contains(QStringLiteral("indeterminate")),
            state == 2);
        auto node = command(4, 16, kind);
        QVERIFY(node);
        node->target()->setMatchBy(0x41);
        node->target()->setChildName(QStringLiteral("Option A"));
        QCOMPARE(run(node), QList<quint64> { branch });
        // The second check box is checked: by role it holds with either of them.
        node->target()->setMatchBy(0x81);
        node->target()->setChildName(QString());
        node->target()->setChildClassName(QStringLiteral("check box"));
        QCOMPARE(run(node), QList<quint64> { HoldsId });
        // The match number picks the first one alone.
        node->target()->setOneMatch(true);
        node->target()->setMatchNum(0);
        QCOMPARE(run(node), QList<quint64> { branch });
        // Option B is cleared again because the programs live on into the following tests.
        setCheck(kind, QStringLiteral("B"), 0);
    }

    void luaWin_data() { kinds(); }
    void luaWin()
    {
        QFETCH(QString, kind);
        ZandorTest::ProbeWindow* p = program(kind);
        const QString top
            = lua(QStringLiteral("return win.findWindowEx(nil, nil, nil, '%1')").arg(title(kind)));
        // The top-level handle is the program's own window number in decimal, not an accessible
        // handle; only the controls inside the window get those.
        QCOMPARE(top, QString::number(p->window()));
        const QString button
            = lua(QStringLiteral("return win.findWindowEx(%1, nil, 'push button', 'Press me')").arg(top));
        // A failed search returns text beginning with "nil", which toUInt turns into 0, so this
        // check also catches a button that was not found.
        QVERIFY(IsAccessibleHandle(button.toUInt()));
        QCOMPARE(
            lua(QStringLiteral("return win.getClassName(%1)").arg(button)), QStringLiteral("push button"));
        // The output lines pile up over all tests, so the count is taken before the click and
        // exactly one more is awaited.
        const int clicks = p->lines().count(QStringLiteral("clicked"));
        QCOMPARE(lua(QStringLiteral("return win.postMessage(%1, %2, 0, 0)").arg(button).arg(BM_CLICK)),
            QStringLiteral("true"));
        QTRY_COMPARE(p->lines().count(QStringLiteral("clicked")), clicks + 1);

        const QString field = lua(QStringLiteral("return win.findWindowEx(%1, nil, 'text', nil)").arg(top));
        QVERIFY(IsAccessibleHandle(field.toUInt()));
        QCOMPARE(lua(QStringLiteral("return win.setWindowText(%1, 'typed by lua')").arg(field)),
            QStringLiteral("1"));
        QTRY_COMPARE(read(kind, QStringLiteral("text"), QString()).value(QStringLiteral("text")).toString(),
            QStringLiteral("typed by lua"));
        QCOMPARE(
            lua(QStringLiteral("return win.getWindowText(%1)").arg(field)), QStringLiteral("typed by lua"));
        // The next one after the first check box is the second.
        const QString a = lua(QStringLiteral("return win.findWindowEx(%1, nil, 'check box', nil)").arg(top));
        // The second argument is the control to continue after. Passing both values to one arg()
        // call fills the placeholders in a single pass.
        const QString b
            = lua(QStringLiteral("return win.findWindowEx(%1, %2, 'check box', nil)").arg(top, a));
        QCOMPARE(lua(QStringLiteral("return win.getWindowText(%1)").arg(b)), QStringLiteral("Option B"));
        // A message a control cannot take fails as one to a missing window.
        QCOMPARE(lua(QStringLiteral("return win.postMessage(%1, 1234, 0, 0)").arg(button)),
            QStringLiteral("nil,%1").arg(ERROR_INVALID_WINDOW_HANDLE));
    }

    // BM_GETCHECK through Lua's sendMessageTimeout reads the box's state as a number, 0 included.
    void luaCheckState_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        for (const char* kind : { "GTK", "Qt" })
            for (int state : { 0, 1, 2 })
                QTest::addRow("%s %d", kind, state) << QString::fromLatin1(kind) << state;
    }
    // The expected text has two values, success first and then the state. An unchecked box gives
    // "1,0", which cannot be mistaken for a failure, as that starts with "nil".
    void luaCheckState()
    {
        QFETCH(QString, kind);
        QFETCH(int, state);
        setCheck(kind, QStringLiteral("A"), state);
        const QString top
            = lua(QStringLiteral("return win.findWindowEx(nil, nil, nil, '%1')").arg(title(kind)));
        const QString box
            = lua(QStringLiteral("return win.findWindowEx(%1, nil, 'check box', 'Option A')").arg(top));
        QVERIFY(IsAccessibleHandle(box.toUInt()));
        QCOMPARE(lua(QStringLiteral("return win.sendMessageTimeout(%1, %2, 0, 0, 0, 1000)")
                         .arg(box)
                         .arg(BM_GETCHECK)),
            QStringLiteral("1,%1").arg(state));
        setCheck(kind, QStringLiteral("A"), 0);
    }

    // A program that stops answering: a send-message command to it is logged as not delivered,
    // naming the target and the reason; Lua's calls on its control fail with ERROR_TIMEOUT; a
    // window condition on it holds neither way and is logged too.
    void unansweredProgram_data() { kinds(); }
    // Everything that needs answers, the handles and the first run of the condition, is done while
    // the program still responds. Then it is stopped, each way of reaching it is tried, and it is
    // woken up again.
    void unansweredProgram()
    {
        QFETCH(QString, kind);
        ZandorTest::ProbeWindow* p = program(kind);
        const QString top
            = lua(QStringLiteral("return win.findWindowEx(nil, nil, nil, '%1')").arg(title(kind)));
        const QString button
            = lua(QStringLiteral("return win.findWindowEx(%1, nil, 'push button', 'Press me')").arg(top));
        QVERIFY(IsAccessibleHandle(button.toUInt()));
        auto click = command(112, 2, kind);
        QVERIFY(click);
        click->target()->setMatchBy(0x41);
        click->target()->setChildName(QStringLiteral("Press me"));
        click->action()->setiValue1(QString::number(BM_CLICK));
        click->action()->setiValue2(QStringLiteral("0"));
        click->action()->setiValue3(QStringLiteral("0"));
        // Holds when the control is not there: its command runs then.
        auto file = makeFile();
        auto condition = add(file, BaseNode::ConditionalNodeType, 20).staticCast<ConditionalNode>();
        condition->setActionType(193);
        condition->setActionSubType(1);
        condition->target()->setMatchBy(0x41);
        condition->target()->setName(title(kind));
        condition->target()->setChildName(QStringLiteral("Press me"));
        condition->action()->setiValue1(QStringLiteral("1"));
        condition->action()->setbValue1(QStringLiteral("1"));
        testCommand(condition, HoldsId);
        QVERIFY(m_engine->engine().tree().addFile(file));
        // With the program answering, the button is there and the inverted condition does not
        // hold. This is the same empty list as in the stopped case, so there only the log row
        // tells the two apart.
        QCOMPARE(run(condition), QList<quint64> {});

        const pid_t pid = pid_t(p->pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // A failed check returns from the test at once; the guard then still wakes the program,
        // which would otherwise stay stopped for the tests after this one.
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        QSignalSpy logged(&m_engine->engine(), &Engine::logSent);
        run(click);
        QTRY_VERIFY_WITH_TIMEOUT(!logged.isEmpty(), 20000);
        QCOMPARE(logged.size(), 1);
        // In a log row, argument 2 is the text and argument 4 the id of the node it is about.
        const QString row = logged.first().at(2).toString();
        QVERIFY2(row.contains(title(kind)) && row.contains(QStringLiteral("Press me"))
                && row.contains(QStringLiteral("did not answer")),
            qPrintable(row));
        QCOMPARE(logged.first().at(4).toULongLong(), click->id());

        // The same call returned "true" in luaWin. The error has to be the timeout and not the
        // invalid handle, since the control still exists.
        QCOMPARE(lua(QStringLiteral("return win.postMessage(%1, %2, 0, 0)").arg(button).arg(BM_CLICK)),
            QStringLiteral("nil,%1").arg(ERROR_TIMEOUT));
        QCOMPARE(lua(QStringLiteral("return win.sendMessageTimeout(%1, %2, 0, 0, 0, 1000)")
                         .arg(button)
                         .arg(BM_GETCHECK)),
            QStringLiteral("nil,%1").arg(ERROR_TIMEOUT));

        // A search through the window's controls, each asked for its role and text, waits at most
        // the call limit in all.
        QElapsedTimer clock;
        clock.start();
        // No control has this name, so the search cannot end early at a match and has to go
        // through the controls.
        QCOMPARE(
            lua(QStringLiteral("return win.findWindowEx(%1, nil, 'check box', 'No control by this name')")
                    .arg(top)),
            QStringLiteral("nil,%1").arg(ERROR_TIMEOUT));
        const qint64 searched = clock.elapsed();
        qDebug() << "findWindowEx through the stopped program's controls:" << searched << "ms";
        // Twice the limit leaves room for overhead but not for a wait per control: with a limit of
        // 1000 ms, two separate waits would already reach 2000 and fail.
        QVERIFY2(searched < 2 * AccessibilityCallLimit(), qPrintable(QString::number(searched)));

        // Inverted: "the control is not there" does not hold either.
        logged.clear();
        QCOMPARE(run(condition), QList<quint64> {});
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().at(2).toString().contains(QStringLiteral("did not answer")),
            qPrintable(logged.first().at(2).toString()));

        // The core actions' tests take neither branch either, each with one row.
        for (int subType : { 16, 13 }) {
            // Each command has both HoldsId and FailsId attached, so the empty list below shows
            // that an unanswered test is not treated as false.
            auto checked = command(4, subType, kind);
            QVERIFY(checked);
            checked->target()->setMatchBy(0x41);
            checked->target()->setChildName(QStringLiteral("Option A"));
            logged.clear();
            QCOMPARE(run(checked), QList<quint64> {});
            QCOMPARE(logged.size(), 1);
            const QString told = logged.first().at(2).toString();
            QVERIFY2(
                told.contains(QStringLiteral("Option A")) && told.contains(QStringLiteral("did not answer")),
                qPrintable(told));
            QCOMPARE(logged.first().at(4).toULongLong(), checked->id());
        }

        // The guard is switched off so that the signal is sent once, here, where its result can be
        // checked.
        resume.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        // Answering again, it gets the next click.
        const int clicks = p->lines().count(QStringLiteral("clicked"));
        // The command that could not be delivered before is run unchanged, which shows that
        // neither it nor its target stays marked as failed.
        run(click);
        QTRY_COMPARE(p->lines().count(QStringLiteral("clicked")), clicks + 1);
    }

    void sendMessage_data() { kinds(); }
    void sendMessage()
    {
        QFETCH(QString, kind);
        ZandorTest::ProbeWindow* p = program(kind);
        auto click = command(112, 2, kind);
        QVERIFY(click);
        click->target()->setMatchBy(0xC1);
        click->target()->setChildName(QStringLiteral("Press me"));
        click->target()->setChildClassName(QStringLiteral("push button"));
        click->action()->setiValue1(QString::number(BM_CLICK));
        click->action()->setiValue2(QStringLiteral("0"));
        click->action()->setiValue3(QStringLiteral("0"));
        const int clicks = p->lines().count(QStringLiteral("clicked"));
        run(click);
        QTRY_COMPARE(p->lines().count(QStringLiteral("clicked")), clicks + 1);

        // A click toggles the box, so it must start unchecked for the click to leave it checked.
        setCheck(kind, QStringLiteral("A"), 0);
        click->target()->setChildName(QStringLiteral("Option A"));
        click->target()->setChildClassName(QStringLiteral("check box"));
        run(click);
        QTRY_VERIFY(checkedOnBus(kind, QStringLiteral("Option A")));

        auto empty = command(112, 2, kind);
        QVERIFY(empty);
        empty->target()->setMatchBy(0x81);
        empty->target()->setChildClassName(QStringLiteral("text"));
        empty->action()->setiValue1(QString::number(WM_SETTEXT));
        empty->action()->setiValue2(QStringLiteral("0"));
        empty->action()->setiValue3(QStringLiteral("0"));
        // The copy is taken after the match settings are in place, so the finder below looks for
        // the same field the command will empty.
        Target field;
        field = *empty->target();
        FindWindows finder;
        QVERIFY(finder.fastMatch(&field));
        QVERIFY(SetWindowText(
            finder.findChildren<WindowObject*>().value(0)->wnd(), QStringLiteral("to be emptied")));
        // Waiting for the filled text first matters: otherwise a field that was still empty would
        // pass the last check without the command having done anything.
        QTRY_COMPARE(read(kind, QStringLiteral("text"), QString()).value(QStringLiteral("text")).toString(),
            QStringLiteral("to be emptied"));
        run(empty);
        QTRY_COMPARE(read(kind, QStringLiteral("text"), QString()).value(QStringLiteral("text")).toString(),
            QString());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// at the end, after the declaration.
QTEST_MAIN(TstAccessibleControls)
#include "tst_accessiblecontrols.moc"
