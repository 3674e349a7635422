// Controls of real GTK 3 and Qt Widgets programs on a private accessibility bus, looked up from a
// thread of their own while the test's thread runs Qt's GLib event loop, as the engine's thread
// does beside the GUI: every answer arrives, programs may come and go during lookups, names are
// compared as the user reads them, hidden means the same in both toolkits, remembered lookups
// follow the programs' changes, and commands that open a modal window are delivered.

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
#include <mutex>
#include <thread>

using namespace Nortavex;

namespace
{

// Extra check boxes of the program that has many.
constexpr int ManyExtra = 240;

QString title(const QString& kind)
{
    return QStringLiteral("Bus %1 Probe").arg(kind);
}

// A window target's fields, for any thread.
struct Query {
    QString window;
    int matchBy = 0;
    QString name;
    QString role;
    bool hidden = false;
};

Query makeTarget(const QString& window, int matchBy, const QString& name, const QString& role, bool hidden)
{
    return Query { window, matchBy, name, role, hidden };
}

QList<HWND> matches(const Query& query)
{
    Target target;
    target.setMatchBy(query.matchBy);
    target.setName(query.window);
    target.setChildName(query.name);
    target.setChildClassName(query.role);
    target.setMatchHidden(query.hidden);
    FindWindows finder;
    QList<HWND> found;
    if (finder.fastMatch(&target))
        for (WindowObject* match : finder.findChildren<WindowObject*>())
            found << match->wnd();
    return found;
}

// Runs work on a thread of its own while this thread's event loop (Qt's GLib loop) turns.
void offThread(const std::function<void()>& work)
{
    QEventLoop loop;
    std::thread thread([&] {
        work();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    thread.join();
}

} // namespace

class TstAccessibleBus : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    ZandorTest::AccessibilityBus m_bus { m_display };
    QMap<QString, ZandorTest::ProbeWindow*> m_programs;

    ZandorTest::ProbeWindow* program(const QString& kind) { return m_programs.value(kind); }

    static QString programFile(const QString& kind)
    {
        return kind == QLatin1String("GTK") ? ZandorTest::gtkProbeProgram() : ZandorTest::qtProbeProgram();
    }

    // A program on the bus, published (read back by the fixture's own helper).
    ZandorTest::ProbeWindow* startProgram(const QString& kind, const QString& windowTitle)
    {
        auto* p = new ZandorTest::ProbeWindow(m_display, this);
        if (!p->startProgram(programFile(kind), { windowTitle }, m_bus.environment(), 30000)) {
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

    void command(const QString& kind, const QString& line) { QVERIFY(program(kind)->command(line)); }

    static void kinds() { ZandorTest::probeKinds(); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_bus.start(&error), qPrintable(error));
        for (const QString& kind : { QStringLiteral("GTK"), QStringLiteral("Qt") }) {
            ZandorTest::ProbeWindow* p = startProgram(kind, title(kind));
            QVERIFY2(p, qPrintable(kind));
            m_programs.insert(kind, p);
        }
    }

    void cleanupTestCase()
    {
        qDeleteAll(m_programs);
        m_programs.clear();
        m_bus.stop();
    }

    // An idle window answers every call, however often it is asked, while another thread's
    // GLib loop runs: no reply is taken by that loop.
    void everyAnswerArrives_data() { kinds(); }
    void everyAnswerArrives()
    {
        QFETCH(QString, kind);
        const QList<HWND> fields
            = matches(makeTarget(title(kind), 0x81, QString(), QStringLiteral("text"), false));
        QCOMPARE(fields.size(), 1);
        const HWND field = fields.first();
        const Query button = makeTarget(title(kind), 0x41, QStringLiteral("Press me"), QString(), false);
        QStringList misses;
        offThread([&] {
            for (int i = 0; i < 500; ++i) {
                if (matches(button).size() != 1)
                    misses << QStringLiteral("lookup %1").arg(i);
                const QString text = GetWindowText(field);
                if (text != QLatin1String("start"))
                    misses << QStringLiteral("text %1: '%2'").arg(i).arg(text);
                if (!IsWindowVisible(field))
                    misses << QStringLiteral("visible %1").arg(i);
            }
        });
        QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral(", "))));
    }

    // Lookups go on while programs start and are killed: the process survives, the programs
    // that stay keep answering, and the handles of the killed ones answer as gone windows.
    void programsComeAndGo()
    {
        std::atomic<bool> stop { false };
        std::mutex mutex;
        QStringList misses;
        QList<HWND> passingHandles;
        // The passing programs' windows, for what event capture asks: the whole program is walked.
        QList<HWND> passingWindows;
        QStringList passingTitles;
        for (int round = 0; round < 3; ++round)
            for (const char* kind : { "GTK", "Qt" })
                passingTitles << QStringLiteral("Passing %1 Probe %2").arg(QLatin1String(kind)).arg(round);
        QEventLoop loop;
        std::thread lookups([&] {
            while (!stop.load()) {
                for (const QString& kind : { QStringLiteral("GTK"), QStringLiteral("Qt") }) {
                    const QList<HWND> found
                        = matches(makeTarget(title(kind), 0x81, QString(), QStringLiteral("text"), false));
                    if (found.size() != 1 || GetWindowText(found.value(0)) != QLatin1String("start")) {
                        std::lock_guard<std::mutex> lock(mutex);
                        misses << kind;
                    }
                }
                for (const QString& passing : qAsConst(passingTitles)) {
                    for (HWND handle :
                        matches(makeTarget(passing, 0x41, QStringLiteral("Press me"), QString(), false))) {
                        GetWindowText(handle);
                        IsWindowVisible(handle);
                        std::lock_guard<std::mutex> lock(mutex);
                        if (!passingHandles.contains(handle))
                            passingHandles << handle;
                    }
                }
                QList<HWND> windows;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    windows = passingWindows;
                }
                for (HWND window : qAsConst(windows))
                    AccessibleCommandAt(window, POINT { 1, 1 });
            }
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        for (const QString& passing : qAsConst(passingTitles)) {
            const QString kind = passing.section(QLatin1Char(' '), 1, 1);
            ZandorTest::ProbeWindow* p = startProgram(kind, passing);
            if (!p) {
                stop = true;
                loop.exec();
                lookups.join();
                QFAIL(qPrintable(passing + QStringLiteral(" did not start")));
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                passingWindows << HWND(p->window());
            }
            // Found by the lookups before it goes.
            QDeadlineTimer deadline(30000);
            while (!deadline.hasExpired()) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (passingHandles.size() > passingTitles.indexOf(passing))
                        break;
                }
                QTest::qWait(20);
            }
            ::kill(pid_t(p->pid()), SIGKILL);
            p->waitForExit(10000);
            delete p;
        }
        stop = true;
        loop.exec();
        lookups.join();
        QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral(", "))));
        QCOMPARE(passingHandles.size(), passingTitles.size());
        for (HWND handle : qAsConst(passingHandles)) {
            QVERIFY(IsAccessibleHandle(handle));
            QVERIFY(!IsWindow(handle));
            QCOMPARE(GetWindowText(handle), QString());
        }
    }

    // Names compare without their surrounding white space; a control on a tab page that is not
    // selected is hidden in both toolkits.
    void namesAndHidden_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("matchBy");
        QTest::addColumn<QString>("childName");
        QTest::addColumn<QString>("childClass");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("found");
        for (const char* kind : { "GTK", "Qt" }) {
            const QString k = QString::fromLatin1(kind);
            QTest::addRow("%s padded menu item by path", kind)
                << k << 0xC1 << "File > New Window"
                << "menu item" << true << QStringList { "New Window" };
            QTest::addRow("%s padded path as typed", kind) << k << 0x41 << "  File >  New Window "
                                                           << "" << true << QStringList { "New Window" };
            QTest::addRow("%s padded menu item by name", kind) << k << 0x41 << "New Window"
                                                               << "" << true << QStringList { "New Window" };
            // A menu command by its path is found with its menu closed.
            QTest::addRow("%s menu path, menu closed", kind) << k << 0x41 << "File > New Window"
                                                             << "" << false << QStringList { "New Window" };
            QTest::addRow("%s menu path and role, menu closed", kind)
                << k << 0xC1 << "Help > About"
                << "menu item" << false << QStringList { "About" };
            // Its name alone is not a path: a closed menu's item stays hidden.
            QTest::addRow("%s menu item by name, menu closed", kind) << k << 0x41 << "New Window"
                                                                     << "" << false << QStringList {};
            // A path to a control on a page not selected stays hidden.
            QTest::addRow("%s path to unselected tab", kind) << k << 0x41 << "Page Two > Tab Option"
                                                             << "" << false << QStringList {};
            QTest::addRow("%s unselected tab", kind) << k << 0x41 << "Tab Option"
                                                     << "" << false << QStringList {};
            QTest::addRow("%s unselected tab, hidden matched", kind)
                << k << 0x41 << "Tab Option"
                << "" << true << QStringList { "Tab Option" };
            QTest::addRow("%s unselected tab by role", kind)
                << k << 0x81 << ""
                << "check box" << false << QStringList { "Option A", "Option B" };
        }
    }

    void namesAndHidden()
    {
        QFETCH(QString, kind);
        QFETCH(int, matchBy);
        QFETCH(QString, childName);
        QFETCH(QString, childClass);
        QFETCH(bool, hidden);
        QFETCH(QStringList, found);
        QStringList names;
        for (HWND handle : matches(makeTarget(title(kind), matchBy, childName, childClass, hidden)))
            names << GetWindowText(handle);
        QCOMPARE(names, found);
    }

    // A lookup by role with a few hundred matches in a busy program finds every one of them each
    // time: GTK's
    // extra boxes lie mostly outside its scrolled view, so hidden ones are matched too.
    void manyMatchesByRole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("count");
        // The two options, the extra boxes and, when hidden ones match, the one on the page not
        // selected.
        QTest::newRow("gtk, hidden matched") << "GTK" << true << ManyExtra + 3;
        QTest::newRow("qt, hidden matched") << "Qt" << true << ManyExtra + 3;
        QTest::newRow("qt") << "Qt" << false << ManyExtra + 2;
    }
    void manyMatchesByRole()
    {
        QFETCH(QString, kind);
        QFETCH(bool, hidden);
        QFETCH(int, count);
        const QString many = QStringLiteral("Bus %1 Many Probe").arg(kind);
        auto* p = new ZandorTest::ProbeWindow(m_display, this);
        const auto cleanup = qScopeGuard([p] { delete p; });
        QVERIFY(p->startProgram(
            programFile(kind), { many, QString::number(ManyExtra) }, m_bus.environment(), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_bus.read(p->pid(), QStringLiteral("check box"), QStringLiteral("Extra %1").arg(ManyExtra - 1))
                .value(QStringLiteral("found"))
                .toBool(),
            30000);
        // Busy half the time, as a program at work: each answer comes some milliseconds late.
        QVERIFY(p->command(QStringLiteral("slow 20")));
        const Query boxes = makeTarget(many, 0x81, QString(), QStringLiteral("check box"), hidden);
        QStringList misses;
        for (int i = 0; i < 50; ++i) {
            const int found = matches(boxes).size();
            if (found != count)
                misses << QStringLiteral("%1: %2").arg(i).arg(found);
        }
        QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral(", "))));
    }

    // A program on the desktop whose toolkit does not publish it (GTK without its bridge): the
    // lookup that finds it missing waits no retries once it has run a while, and after one lookup
    // the next ones ask again at once, for any control, without the wait for a program just
    // started.
    void nonPublishingProgram()
    {
        const QString windowTitle = QStringLiteral("Unpublished GTK Probe");
        QProcessEnvironment env = m_bus.environment();
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        ZandorTest::ProbeWindow p(m_display);
        QVERIFY(p.startProgram(programFile(QStringLiteral("GTK")), { windowTitle }, env, 30000));
        // A bound that the retries for a program just started (three quarters of the limit)
        // always pass, far above the few calls a lookup makes.
        const qint64 retriesMs = AccessibilityCallLimit() * 3 / 4;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(
            matches(makeTarget(windowTitle, 0x41, QStringLiteral("Press me"), QString(), false)).isEmpty());
        qDebug() << "first lookup" << clock.elapsed() << "ms";
        for (const Query& query :
            { makeTarget(windowTitle, 0x41, QStringLiteral("Press me"), QString(), false),
                makeTarget(windowTitle, 0x81, QString(), QStringLiteral("check box"), false),
                makeTarget(windowTitle, 0xC1, QStringLiteral("File > Say hello"), QString(), true) }) {
            clock.restart();
            QVERIFY(matches(query).isEmpty());
            const qint64 took = clock.elapsed();
            qDebug() << "next lookup" << took << "ms";
            QVERIFY2(took < retriesMs / 3, qPrintable(QString::number(took)));
        }
        // The window itself is found.
        QCOMPARE(matches(makeTarget(windowTitle, 0x1, QString(), QString(), false)).size(), 1);
    }

    // Clicks on a program that answers each call late, so that a click's calls take longer than
    // the call limit: a click that has started is told as delivered once it is, and arrives once.
    void slowClickToldAsItWent_data() { kinds(); }
    void slowClickToldAsItWent()
    {
        QFETCH(QString, kind);
        constexpr int Clicks = 5;
        const QList<HWND> buttons
            = matches(makeTarget(title(kind), 0x41, QStringLiteral("Press me"), QString(), false));
        QCOMPARE(buttons.size(), 1);
        const int before = program(kind)->lines().count(QStringLiteral("clicked"));
        const int limit = AccessibilityCallLimit();
        SetAccessibilityCallLimit(150);
        auto restore = qScopeGuard([this, kind, limit] {
            SetAccessibilityCallLimit(limit);
            program(kind)->command(QStringLiteral("slow 0"));
        });
        command(kind, QStringLiteral("slow 100"));
        // One at a time: Qt's button takes a press while it shows the last one as a press of it.
        for (int i = 0; i < Clicks; ++i) {
            QVERIFY2(PostMessage(buttons.first(), BM_CLICK, 0, 0), qPrintable(QString::number(i)));
            QTRY_COMPARE_WITH_TIMEOUT(
                program(kind)->lines().count(QStringLiteral("clicked")), before + i + 1, 10000);
        }
        restore.dismiss();
        SetAccessibilityCallLimit(limit);
        // A command line goes through the program's loop after any click still on its way.
        command(kind, QStringLiteral("slow 0"));
        QCOMPARE(program(kind)->lines().count(QStringLiteral("clicked")), before + Clicks);
    }

    // A program just started is found at once, on the first lookup of its window, by name, and by
    // role with all it shows (a couple of hundred controls, or an editor's couple of hundred menu
    // items, its menus closed).
    void newProgramFoundAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("extra");
        QTest::addColumn<int>("menuItems");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("matchBy");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("count");
        for (const char* kind : { "GTK", "Qt" })
            QTest::addRow("%s by name", kind)
                << QString::fromLatin1(kind) << 0 << 0 << 0 << 0x41 << "Press me"
                << "" << false << 1;
        // GTK 3 shows only the boxes that fit its window: all of them, hidden ones too (the one on
        // the page not selected).
        QTest::newRow("GTK by role") << "GTK" << 200 << 0 << 0 << 0x81 << ""
                                     << "check box" << true << 203;
        QTest::newRow("Qt by role") << "Qt" << 200 << 0 << 0 << 0x81 << ""
                                    << "check box" << false << 202;
        // The four of File and Help, and the menu "More"'s.
        QTest::newRow("GTK menu items by role") << "GTK" << 0 << 229 << 0 << 0x81 << ""
                                                << "menu item" << true << 233;
        // A program that fills its window a moment after showing it, as one still starting does.
        QTest::newRow("GTK menu items by role, window filled late") << "GTK" << 0 << 229 << 200 << 0x81 << ""
                                                                    << "menu item" << true << 233;
    }
    void newProgramFoundAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(int, extra);
        QFETCH(int, menuItems);
        QFETCH(int, lateMs);
        QFETCH(int, matchBy);
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(bool, hidden);
        QFETCH(int, count);
        QStringList misses;
        for (int i = 0; i < (extra || menuItems ? 10 : 20); ++i) {
            const QString fresh = QStringLiteral("Bus %1 Fresh Probe %2").arg(kind).arg(i);
            QStringList arguments { fresh };
            if (extra || menuItems || lateMs)
                arguments << QString::number(extra);
            if (menuItems || lateMs)
                arguments << QString::number(menuItems);
            if (lateMs)
                arguments << QString::number(lateMs);
            ZandorTest::ProbeWindow p(m_display);
            QVERIFY(p.startProgram(programFile(kind), arguments, m_bus.environment(), 30000));
            // The moment its window is on the desktop.
            const Query window = makeTarget(fresh, 0x1, QString(), QString(), false);
            QTRY_VERIFY_WITH_TIMEOUT(!matches(window).isEmpty(), 30000);
            const int found = matches(makeTarget(fresh, matchBy, name, role, hidden)).size();
            if (found != count)
                misses << QStringLiteral("%1: %2").arg(i).arg(found);
            p.writeLine(QStringLiteral("quit"));
            p.waitForExit(10000);
        }
        QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral(", "))));
    }

    // A padded menu item found by its path runs its command, its menu closed.
    void paddedCommandRuns_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hidden");
        for (const char* kind : { "GTK", "Qt" }) {
            QTest::addRow("%s", kind) << QString::fromLatin1(kind) << true;
            QTest::addRow("%s without hidden", kind) << QString::fromLatin1(kind) << false;
        }
    }
    void paddedCommandRuns()
    {
        QFETCH(QString, kind);
        QFETCH(bool, hidden);
        const QList<HWND> found = matches(makeTarget(
            title(kind), 0xC1, QStringLiteral("File > New Window"), QStringLiteral("menu item"), hidden));
        QCOMPARE(found.size(), 1);
        const int before = program(kind)->lines().count(QStringLiteral("menu new window"));
        QVERIFY(PostMessage(found.first(), WM_COMMAND, 0, 0));
        QTRY_COMPARE(program(kind)->lines().count(QStringLiteral("menu new window")), before + 1);
    }

    // A remembered lookup follows the program: a renamed control, a page brought to the front and
    // a control added later are found as they are now.
    void lookupsFollowChanges_data() { kinds(); }
    void lookupsFollowChanges()
    {
        QFETCH(QString, kind);
        const Query pressMe = makeTarget(title(kind), 0x41, QStringLiteral("Press me"), QString(), false);
        const Query renamed
            = makeTarget(title(kind), 0x41, QStringLiteral("Renamed button"), QString(), false);
        const Query tabOption = makeTarget(title(kind), 0x41, QStringLiteral("Tab Option"), QString(), false);
        QCOMPARE(matches(pressMe).size(), 1);
        QCOMPARE(matches(renamed).size(), 0);
        QCOMPARE(matches(tabOption).size(), 0);
        command(kind, QStringLiteral("rename Renamed button"));
        QTRY_COMPARE(matches(renamed).size(), 1);
        QTRY_COMPARE(matches(pressMe).size(), 0);
        command(kind, QStringLiteral("rename Press me"));
        QTRY_COMPARE(matches(pressMe).size(), 1);
        QTRY_COMPARE(matches(renamed).size(), 0);
        command(kind, QStringLiteral("tab 1"));
        QTRY_COMPARE(matches(tabOption).size(), 1);
        command(kind, QStringLiteral("tab 0"));
        QTRY_COMPARE(matches(tabOption).size(), 0);
        // A control added to a window already walked.
        const Query late = makeTarget(title(kind), 0x41, QStringLiteral("Late box"), QString(), false);
        QCOMPARE(matches(late).size(), 0);
        command(kind, QStringLiteral("grow Late box"));
        QTRY_COMPARE(matches(late).size(), 1);
        QCOMPARE(matches(pressMe).size(), 1);
    }

    // A command that opens a modal window is delivered, and reported so, although the program
    // answers it only when that window closes; posted or sent alike.
    void modalCommands_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("post");
        for (const char* kind : { "GTK", "Qt" }) {
            QTest::addRow("%s posted", kind) << QString::fromLatin1(kind) << true;
            QTest::addRow("%s sent", kind) << QString::fromLatin1(kind) << false;
        }
    }

    void modalCommands()
    {
        QFETCH(QString, kind);
        QFETCH(bool, post);
        ZandorTest::ProbeWindow* p = program(kind);
        const QList<HWND> found = matches(
            makeTarget(title(kind), 0xC1, QStringLiteral("Help > About"), QStringLiteral("menu item"), true));
        QCOMPARE(found.size(), 1);
        const int opened = p->lines().count(QStringLiteral("modal open"));
        const int closed = p->lines().count(QStringLiteral("modal closed"));
        if (post) {
            QVERIFY(PostMessage(found.first(), WM_COMMAND, 0, 0));
        } else {
            LRESULT result = 0;
            QVERIFY(SendMessageTimeout(found.first(), WM_COMMAND, 0, 0, SMTO_NORMAL, 1000, &result));
        }
        QTRY_COMPARE(p->lines().count(QStringLiteral("modal open")), opened + 1);
        // While it is open, the program's other controls still answer.
        QCOMPARE(
            matches(makeTarget(title(kind), 0x41, QStringLiteral("Press me"), QString(), false)).size(), 1);
        p->writeLine(QStringLiteral("close modal"));
        QTRY_COMPARE(p->lines().count(QStringLiteral("modal closed")), closed + 1);
    }
};

QTEST_MAIN(TstAccessibleBus)
#include "tst_accessiblebus.moc"
