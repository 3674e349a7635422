// The Lua library win in the real engine's Lua state, against probe windows and the X tools.

#include "desktopcheck.h"
#include "luachunk.h"
#include "pluginengine.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/engine.h"

#include <QtTest>

using namespace Nortavex;
using namespace PluginEngine;
using namespace DesktopCheck;

class TstLuaWin : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    PluginsEngine* m_engine = nullptr;
    ZandorTest::ProbeWindow* m_probe = nullptr;

    QString lua(const QString& code) { return runLuaChunk(m_engine->engine(), code); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_engine = new PluginsEngine({ QStringLiteral("windowactions") }, { 1 });
        QVERIFY(m_engine->ok);
        m_probe = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_probe->start({ QStringLiteral("--title=Lua Probe"), QStringLiteral("--class=LuaProbe"),
            QStringLiteral("--button=One"), QStringLiteral("--button=Two") }));
    }

    void cleanupTestCase()
    {
        delete m_probe;
        delete m_engine;
    }

    void argumentRules_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("showWindow, one argument") << "win.showWindow(1)"
                                                  << "This function requires 2 parameter(s), not 1.";
        QTest::newRow("postMessage, two arguments") << "win.postMessage(1, 16)"
                                                    << "This function requires 4 parameter(s), not 2.";
        QTest::newRow("getWindowText, text") << "win.getWindowText('abc')"
                                             << "Parameter 1 must be a number, not a string.";
        QTest::newRow("moveWindow, text repaint") << "win.moveWindow(1, 2, 3, 4, 5, 'x')"
                                                  << "Parameter 6 must be a number or boolean, not a string.";
        QTest::newRow("findWindowEx, table") << "win.FindWindowEx(nil, nil, {}, nil)"
                                             << "Parameter 3 must be a string or nil, not a table.";
        QTest::newRow("getMousePosition, two") << "win.getMousePosition(1, 2)"
                                               << "This routine requires 0 or 1 parameter";
        QTest::newRow("getMousePosition, text") << "win.getMousePosition('x')"
                                                << "Parameter 1 must be a number or nil, not a string.";
    }

    void argumentRules()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        const QString got = lua(code);
        QVERIFY2(got.startsWith(QLatin1String("error: ")) && got.endsWith(message), qPrintable(got));
    }

    void windowMatches_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("count");
        QTest::newRow("Class") << "{Class = 'LuaProbe'}" << 1;
        QTest::newRow("class") << "{class = 'LuaProbe'}" << 1;
        QTest::newRow("Name and ChildClass: 0x81") << "{Name = 'Lua Probe', ChildClass = 'Button'}" << 2;
        QTest::newRow("MatchBy given wins")
            << "{Name = 'Lua Probe', ChildClass = 'Button', MatchBy = 1}" << 1;
        QTest::newRow("one match")
            << "{Name = 'Lua Probe', ChildClass = 'Button', OneMatch = true, OneMatchNum = 1}" << 1;
        QTest::newRow("sub match") << "{Name = 'lua pro', SubMatch = 1}" << 1;
        QTest::newRow("nothing") << "{Name = 'Nobody'}" << 0;
    }

    void windowMatches()
    {
        QFETCH(QString, table);
        QFETCH(int, count);
        QCOMPARE(lua(QStringLiteral("return #win.getWindowMatches(%1)").arg(table)), QString::number(count));
    }

    void windowCalls()
    {
        const QString id = QString::number(m_probe->window());
        QCOMPARE(lua(QStringLiteral("return win.getWindowMatches({Class = 'LuaProbe'})[1]")), id);
        QCOMPARE(lua(QStringLiteral("return select('#', win.getWindowMatches(5))")), QStringLiteral("0"));
        QCOMPARE(lua(QStringLiteral("return win.GetWindowText(%1), win.getClassName(%1)").arg(id)),
            QStringLiteral("Lua Probe,LuaProbe"));
        QCOMPARE(lua(QStringLiteral("return win.findWindowEx(nil, nil, 'LuaProbe', nil)")), id);
        QCOMPARE(lua(QStringLiteral("return win.getWindowThreadProcessId(%1)").arg(id)),
            QString::number(m_probe->pid()));
        // wParam and lParam given as nil go as 0.
        QCOMPARE(lua(QStringLiteral("return win.postMessage(%1, 1234, nil, nil)").arg(id)),
            QStringLiteral("true"));
        QVERIFY(
            !m_probe->waitForLine(QStringLiteral("message ") + id + QStringLiteral(" 1234 0 0")).isEmpty());
        // A probe answers sendMessage; the answer for an unknown message is 0, which reads nil.
        QCOMPARE(
            lua(QStringLiteral("return win.sendMessage(%1, 1235, 1, 2)").arg(id)), QStringLiteral("nil"));
        QCOMPARE(lua(QStringLiteral("return win.sendMessageTimeout(%1, 1236, 1, 2, 0, 500)").arg(id)),
            QStringLiteral("1,nil"));
        QCOMPARE(
            lua(QStringLiteral("return win.sendMessageGetText(%1)").arg(id)), QStringLiteral("Lua Probe"));
        QCOMPARE(lua(QStringLiteral("return win.showWindow(99, 5)")).section(QLatin1Char(','), 0, 0),
            QStringLiteral("nil"));
        QCOMPARE(lua(QStringLiteral("return win.getDesktopWindow() ~= 0")), QStringLiteral("true"));
        // Another program's window cannot be destroyed from here.
        QCOMPARE(lua(QStringLiteral("return win.destroyWindow(%1)").arg(id)).section(QLatin1Char(','), 0, 0),
            QStringLiteral("nil"));
    }

    void mouse()
    {
        // Speed 500 is taken as 10: the pointer glides and ends on the point.
        QCOMPARE(lua(QStringLiteral("win.moveMouse(600, 400, 500, nil) return win.getMousePosition()")),
            QStringLiteral("600,400"));
        QCOMPARE(DesktopCheck::mouse(m_display), QPoint(600, 400));
        QCOMPARE(lua(QStringLiteral("win.MoveMouse(10, 20, 0, nil)")), QString());
        QCOMPARE(DesktopCheck::mouse(m_display), QPoint(10, 20));
        // A click with nil as the button is a left click where the pointer is.
        const QRect f = frame(m_display, m_probe->window());
        QVERIFY(tool(m_display,
            { QStringLiteral("mousemove"), QString::number(f.center().x()),
                QString::number(f.bottom() - 10) }));
        QCOMPARE(lua(QStringLiteral("win.mouseClick(nil, 0)")), QString());
        const QString press = m_probe->waitForLine(QStringLiteral("press "));
        QVERIFY(!press.isEmpty());
        QCOMPARE(press.section(QLatin1Char(' '), 2, 2), QStringLiteral("1"));
        QVERIFY(tool(m_display,
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                QString::number(m_probe->window()) }));
        QTRY_COMPARE(activeWindow(m_display), m_probe->window());
        // Relative to the foreground window, with any number as the argument.
        const QRect g = frame(m_display, m_probe->window());
        QCOMPARE(lua(QStringLiteral("return win.getMousePosition(0)")),
            QStringLiteral("%1,%2")
                .arg(DesktopCheck::mouse(m_display).x() - g.left())
                .arg(DesktopCheck::mouse(m_display).y() - g.top()));
    }

    void processes()
    {
        // A sleep under a name of its own, so that nobody else's sleep answers.
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("zandorsleep"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QProcess sleeper;
        sleeper.start(program, { QStringLiteral("60") });
        QVERIFY(sleeper.waitForStarted());
        const QString pid = lua(QStringLiteral("return win.findProcess('ZANDORSLEEP')"));
        QCOMPARE(pid, QString::number(sleeper.processId()));
        QCOMPARE(lua(QStringLiteral("return win.terminateProcess(%1)").arg(pid)), QStringLiteral("true,nil"));
        QVERIFY(sleeper.waitForFinished(5000));
        QCOMPARE(lua(QStringLiteral("return win.findProcess('no-such-program')")), QStringLiteral("nil"));
    }

    void screenSaver()
    {
        auto timeout = [this] {
            return number(
                m_display.run(QStringLiteral("xset"), { QStringLiteral("q") }), QStringLiteral("timeout"));
        };
        QVERIFY(timeout() > 0);
        QCOMPARE(lua(QStringLiteral("return win.getScreenSaverEnablev()")), QStringLiteral("1"));
        QCOMPARE(lua(QStringLiteral("return win.setScreenSaverEnable(0)")), QStringLiteral("1"));
        QCOMPARE(timeout(), 0);
        QCOMPARE(lua(QStringLiteral("return win.getScreenSaverEnablev()")), QStringLiteral("nil"));
        QCOMPARE(lua(QStringLiteral("return win.setScreenSaverEnable(nil)")), QStringLiteral("0"));
        QCOMPARE(lua(QStringLiteral("return win.setScreenSaverEnable(1)")), QStringLiteral("0"));
        QVERIFY(timeout() > 0);
        // Not running: there is no screen-saver window to close.
        QCOMPARE(lua(QStringLiteral("return win.screenSaverOff()")).section(QLatin1Char(','), 0, 0),
            QStringLiteral("nil"));
        QCOMPARE(lua(QStringLiteral("return win.screenSaverOn()")), QStringLiteral("true"));
        QTRY_COMPARE(
            lua(QStringLiteral("return win.findWindowEx(nil, nil, 'WindowsScreenSaverClass', nil) ~= nil")),
            QStringLiteral("true"));
        QCOMPARE(lua(QStringLiteral("return win.screenSaverOff()")), QStringLiteral("true"));
        QTRY_COMPARE(lua(QStringLiteral("return win.findWindowEx(nil, nil, 'WindowsScreenSaverClass', nil)")),
            QStringLiteral("nil"));
    }
};

QTEST_MAIN(TstLuaWin)
#include "tst_luawin.moc"
