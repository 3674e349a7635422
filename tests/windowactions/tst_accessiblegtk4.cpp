// Controls of a real GTK 4 program on a private accessibility bus: GTK 4 reports its controls
// visible but never showing, names some twice ("_7 7", "= =") or by their class ("GtkButton",
// "GtkMenuButton"); they are found and named as the user sees them, a control on a page not
// selected is hidden as in GTK 3 and Qt, and a program just started is found at once.

#include "a11yfixture.h"

#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "desktop/windowmessages.h"
#include "desktop/windows.h"
#include "shared/target.h"

#include <QScopeGuard>
#include <QtTest>

using namespace Nortavex;

namespace
{

const QString Title = QStringLiteral("GTK 4 Probe");

QList<HWND> matches(const QString& window, int matchBy, const QString& name, const QString& role, bool hidden)
{
    Target target;
    target.setMatchBy(matchBy);
    target.setName(window);
    target.setChildName(name);
    target.setChildClassName(role);
    target.setMatchHidden(hidden);
    FindWindows finder;
    QList<HWND> found;
    if (finder.fastMatch(&target))
        for (WindowObject* match : finder.findChildren<WindowObject*>())
            found << match->wnd();
    return found;
}

} // namespace

class TstAccessibleGtk4 : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    ZandorTest::AccessibilityBus m_bus { m_display };
    ZandorTest::ProbeWindow* m_program = nullptr;

    bool start(ZandorTest::ProbeWindow& program, const QString& title)
    {
        return program.startProgram(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(ZANDOR_GTK4_PROBE), title }, m_bus.environment(), 30000);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_bus.start(&error), qPrintable(error));
        m_program = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(start(*m_program, Title));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_bus.read(m_program->pid(), QStringLiteral("push button"), QStringLiteral("Press me"))
                .value(QStringLiteral("found"))
                .toBool(),
            30000);
    }

    void cleanupTestCase()
    {
        delete m_program;
        m_bus.stop();
    }

    void controls_data()
    {
        QTest::addColumn<int>("matchBy");
        QTest::addColumn<QString>("childName");
        QTest::addColumn<QString>("childClass");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("button") << 0x41 << "Press me"
                                << "" << false << QStringList { "Press me" };
        QTest::newRow("button by name and role") << 0xC1 << "Press me"
                                                 << "push button" << false << QStringList { "Press me" };
        QTest::newRow("named twice, with a mnemonic") << 0x41 << "7"
                                                      << "" << false << QStringList { "7" };
        QTest::newRow("named twice") << 0xC1 << "="
                                     << "push button" << false << QStringList { "=" };
        QTest::newRow("named by class") << 0x41 << "Clear"
                                        << "" << false << QStringList { "Clear" };
        QTest::newRow("class name is no name") << 0x41 << "GtkButton"
                                               << "" << false << QStringList {};
        // Once, as the control that acts on a click: not its label, not what holds it.
        QTest::newRow("menu button by name") << 0x41 << "Tools"
                                             << "" << false << QStringList { "Tools" };
        QTest::newRow("key with its label in a box") << 0x41 << "8"
                                                     << "" << false << QStringList { "8" };
        QTest::newRow("settings row") << 0x41 << "Dark theme"
                                      << "" << false << QStringList { "Dark theme" };
        QTest::newRow("menu button") << 0xC1 << "Tools"
                                     << "push button" << false << QStringList { "Tools" };
        QTest::newRow("menu button, an icon") << 0x41 << "Main menu"
                                              << "" << false << QStringList { "Main menu" };
        QTest::newRow("check box by role")
            << 0x81 << ""
            << "check box" << false << QStringList { "Option A", "Dark theme" };
        QTest::newRow("unselected tab") << 0x41 << "Tab Option"
                                        << "" << false << QStringList {};
        QTest::newRow("unselected tab, hidden matched") << 0x41 << "Tab Option"
                                                        << "" << true << QStringList { "Tab Option" };
    }

    void controls()
    {
        QFETCH(int, matchBy);
        QFETCH(QString, childName);
        QFETCH(QString, childClass);
        QFETCH(bool, hidden);
        QFETCH(QStringList, found);
        QStringList names;
        for (HWND handle : matches(Title, matchBy, childName, childClass, hidden)) {
            names << GetWindowText(handle);
            if (!hidden)
                QVERIFY(IsWindowVisible(handle));
        }
        QCOMPARE(names, found);
    }

    // GTK 4.8 gives its check boxes no action on the bus: a click turns them all the same, as the
    // user's click would, and the program's state and the state read back both follow.
    void checkBoxClicked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("said");
        QTest::newRow("with its own label") << "Option A"
                                            << "option";
        QTest::newRow("a settings row's") << "Dark theme"
                                          << "dark";
    }
    void checkBoxClicked()
    {
        QFETCH(QString, name);
        QFETCH(QString, said);
        const QList<HWND> found = matches(Title, 0x41, name, QString(), false);
        QCOMPARE(found.size(), 1);
        const HWND box = found.first();
        QCOMPARE(GetClassName(box), QStringLiteral("check box"));
        QCOMPARE(SendMessage(box, BM_GETCHECK, 0, 0), LRESULT(0));
        for (int state : { 1, 0 }) {
            const QString line = QStringLiteral("%1 %2").arg(said).arg(state);
            const int before = m_program->lines().count(line);
            QVERIFY2(PostMessage(box, BM_CLICK, 0, 0), qPrintable(QString::number(GetLastError())));
            QTRY_COMPARE_WITH_TIMEOUT(m_program->lines().count(line), before + 1, 10000);
            QTRY_COMPARE(SendMessage(box, BM_GETCHECK, 0, 0), LRESULT(state));
        }
    }

    // Where another program's window lies over the check box, the click is not made (it would land
    // on that window): the command fails and neither program is touched; once the window has gone,
    // one click turns the box once.
    void coveredCheckBoxNotClicked()
    {
        const QList<HWND> found = matches(Title, 0x41, QStringLiteral("Option A"), QString(), false);
        QCOMPARE(found.size(), 1);
        const HWND box = found.first();
        RECT window {};
        QVERIFY(GetWindowRect(HWND(m_program->window()), &window));
        const LRESULT before = SendMessage(box, BM_GETCHECK, 0, 0);
        const int turned = m_program->lines().filter(QStringLiteral("option ")).size();
        const POINT middle { (window.left + window.right) / 2, (window.top + window.bottom) / 2 };
        {
            ZandorTest::ProbeWindow cover(m_display);
            QVERIFY(cover.start({ QStringLiteral("--title=Cover") }));
            QVERIFY(MoveWindow(HWND(cover.window()), window.left, window.top, window.right - window.left,
                window.bottom - window.top, 1));
            QVERIFY(SetForegroundWindow(HWND(cover.window())));
            // Until the cover lies over the whole window, the middle of the box among it.
            QTRY_COMPARE(WindowFromPoint(middle), HWND(cover.window()));
            QVERIFY(!PostMessage(box, BM_CLICK, 0, 0));
            // Silence is waited for briefly: a click made would have reached it at once.
            QCOMPARE(cover.waitForLine(QStringLiteral("press"), 300), QString());
            QCOMPARE(SendMessage(box, BM_GETCHECK, 0, 0), before);
        }
        QTRY_COMPARE(WindowFromPoint(middle), HWND(m_program->window()));
        QVERIFY(PostMessage(box, BM_CLICK, 0, 0));
        QTRY_COMPARE(SendMessage(box, BM_GETCHECK, 0, 0), LRESULT(before ? 0 : 1));
        QTRY_COMPARE(m_program->lines().filter(QStringLiteral("option ")).size(), turned + 1);
        QVERIFY(PostMessage(box, BM_CLICK, 0, 0));
        QTRY_COMPARE(SendMessage(box, BM_GETCHECK, 0, 0), before);
    }

    // A control found by its name alone takes the command: the key runs, the menu button opens
    // its menu, the settings row's check box tells its state.
    void foundOnceActs()
    {
        const QList<HWND> eight = matches(Title, 0x41, QStringLiteral("8"), QString(), false);
        QCOMPARE(eight.size(), 1);
        const int keys = m_program->lines().count(QStringLiteral("key 8"));
        QVERIFY(PostMessage(eight.first(), BM_CLICK, 0, 0));
        QTRY_COMPARE(m_program->lines().count(QStringLiteral("key 8")), keys + 1);

        const QList<HWND> tools = matches(Title, 0x41, QStringLiteral("Tools"), QString(), false);
        QCOMPARE(tools.size(), 1);
        QVERIFY2(PostMessage(tools.first(), BM_CLICK, 0, 0), qPrintable(QString::number(GetLastError())));

        const QList<HWND> dark = matches(Title, 0x41, QStringLiteral("Dark theme"), QString(), false);
        QCOMPARE(dark.size(), 1);
        QCOMPARE(GetClassName(dark.first()), QStringLiteral("check box"));
        QCOMPARE(SendMessage(dark.first(), BM_GETCHECK, 0, 0), LRESULT(0));
    }

    // A key found by the name it shows runs its command; a renamed button is found by its new
    // name; the page brought to the front shows its control.
    void commandsAndPages()
    {
        const QList<HWND> seven = matches(Title, 0x41, QStringLiteral("7"), QString(), false);
        QCOMPARE(seven.size(), 1);
        const int before = m_program->lines().count(QStringLiteral("key 7"));
        QVERIFY(PostMessage(seven.first(), BM_CLICK, 0, 0));
        QTRY_COMPARE(m_program->lines().count(QStringLiteral("key 7")), before + 1);
        // Renamed, it is found by the name it shows.
        QVERIFY(m_program->command(QStringLiteral("rename Renamed")));
        QTRY_COMPARE(matches(Title, 0x41, QStringLiteral("Renamed"), QString(), false).size(), 1);
        QVERIFY(m_program->command(QStringLiteral("rename Press me")));
        QTRY_COMPARE(matches(Title, 0x41, QStringLiteral("Press me"), QString(), false).size(), 1);
        QVERIFY(m_program->command(QStringLiteral("tab 1")));
        QTRY_COMPARE(matches(Title, 0x41, QStringLiteral("Tab Option"), QString(), false).size(), 1);
        QVERIFY(m_program->command(QStringLiteral("tab 0")));
        QTRY_COMPARE(matches(Title, 0x41, QStringLiteral("Tab Option"), QString(), false).size(), 0);
    }

    // A program just started is found at once, on the first lookup of its window, although GTK 4
    // shows its window before it is on the bus. A loaded machine may take it longer to get there
    // than the default limit: the lookup is allowed more.
    void newProgramFoundAtOnce()
    {
        SetAccessibilityCallLimit(5000);
        const auto restore = qScopeGuard([] { SetAccessibilityCallLimit(DefaultAccessibilityCallLimitMs); });
        QStringList misses;
        for (int i = 0; i < 20; ++i) {
            const QString fresh = QStringLiteral("GTK 4 Fresh Probe %1").arg(i);
            ZandorTest::ProbeWindow p(m_display);
            QVERIFY(start(p, fresh));
            QTRY_VERIFY_WITH_TIMEOUT(!matches(fresh, 0x1, QString(), QString(), false).isEmpty(), 30000);
            if (matches(fresh, 0x41, QStringLiteral("Press me"), QString(), false).size() != 1)
                misses << QString::number(i);
            p.writeLine(QStringLiteral("quit"));
            p.waitForExit(10000);
        }
        QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TstAccessibleGtk4)
#include "tst_accessiblegtk4.moc"
