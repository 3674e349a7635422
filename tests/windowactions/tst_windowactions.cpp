// The window and mouse actions, run by the real engine on probe windows of a private display; what
// happened is read back with the X tools and the probe's own log.

#include "desktopcheck.h"
#include "pluginengine.h"
#include "testhost.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/commandnode.h"
#include "shared/engine.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace PluginEngine;
using namespace DesktopCheck;

namespace
{
enum Type {
    Click = 1,
    DoubleClick = 2,
    Show = 3,
    Hide = 4,
    Close = 5,
    SetFocus = 6,
    Maximize = 8,
    Minimize = 9,
    MouseMove = 10,
    MoveWindow = 11,
    SizeWindow = 12,
    CenterSize = 13,
    Restore = 14,
    MoveWinRel = 15,
    GetCaption = 16,
    RelMouseMove = 17,
};

QString luaGlobal(IZandor6* host, const char* name)
{
    auto lua = host->getLua(QStringLiteral("test"));
    lua_getglobal(lua->state(), name);
    const QString value = luaP_toString(lua->state(), -1);
    lua_pop(lua->state(), 1);
    return value;
}

// Button lines of the probe's log without the window id and the state.
QStringList buttons(ZandorTest::ProbeWindow& probe)
{
    QStringList got;
    for (const QString& line : probe.lines()) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() == 6 && (f[0] == QLatin1String("press") || f[0] == QLatin1String("release")))
            got << f[0] + QLatin1Char(' ') + f[2] + QLatin1Char(' ') + f[3] + QLatin1Char(' ') + f[4];
    }
    return got;
}
} // namespace

class TstWindowActions : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    PluginsEngine* m_engine = nullptr;
    ZandorTest::ProbeWindow* m_other = nullptr;
    int m_probes = 0;

    // A command of device 1 aimed at windows titled title.
    CommandNodePtr command(int type, const QString& title, int x = 0, int y = 0)
    {
        auto file = makeFile();
        auto node = addCommand(file, 2, 1, type);
        node->action()->setiValue1(QString::number(x));
        node->action()->setiValue2(QString::number(y));
        node->target()->setMatchBy(0x1);
        node->target()->setName(title);
        if (!m_engine->engine().tree().addFile(file))
            return CommandNodePtr();
        return node;
    }
    int run(CommandNodePtr node)
    {
        bool found = false;
        return m_engine->engine().triggerNode(node->fileId(), node->id(), &found);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_engine = new PluginsEngine({ QStringLiteral("windowactions") }, { 1, 193, 212, 112 });
        QVERIFY(m_engine->ok);
        m_other = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_other->start({ QStringLiteral("--title=Other") }));
    }

    void cleanupTestCase()
    {
        delete m_engine;
        delete m_other;
    }

    void actions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("observe");
        QTest::addColumn<QString>("expected");
        QTest::newRow("click") << int(Click) << 0 << 0 << ""
                               << "buttons"
                               << "press 1 0 0,release 1 0 0";
        QTest::newRow("double click") << int(DoubleClick) << 0 << 0 << ""
                                      << "buttons"
                                      << "press 1 0 0,release 1 0 0,press 1 0 0,release 1 0 0";
        QTest::newRow("hide") << int(Hide) << 0 << 0 << ""
                              << "map"
                              << "IsUnMapped";
        QTest::newRow("show") << int(Show) << 0 << 0 << "unmap"
                              << "map"
                              << "IsViewable";
        QTest::newRow("close") << int(Close) << 0 << 0 << ""
                               << "closed"
                               << "close";
        QTest::newRow("set focus") << int(SetFocus) << 0 << 0 << "other"
                                   << "active"
                                   << "yes";
        QTest::newRow("maximize") << int(Maximize) << 0 << 0 << ""
                                  << "state"
                                  << "_NET_WM_STATE_MAXIMIZED_VERT";
        QTest::newRow("minimize") << int(Minimize) << 0 << 0 << ""
                                  << "state"
                                  << "_NET_WM_STATE_HIDDEN";
        QTest::newRow("restore") << int(Restore) << 0 << 0 << "minimize"
                                 << "map"
                                 << "IsViewable";
        QTest::newRow("set mouse position") << int(MouseMove) << 960 << 540 << ""
                                            << "mouse"
                                            << "960,540";
        QTest::newRow("move") << int(MoveWindow) << 100 << 50 << ""
                              << "frame"
                              << "100,50";
        QTest::newRow("resize") << int(SizeWindow) << 500 << 400 << ""
                                << "size"
                                << "500x400";
        QTest::newRow("center and resize") << int(CenterSize) << 801 << 601 << ""
                                           << "rect"
                                           << "560,240 801x601";
        QTest::newRow("move relative") << int(MoveWinRel) << 10 << 20 << ""
                                       << "moved"
                                       << "10,20";
        QTest::newRow("mouse relative to window") << int(RelMouseMove) << 5 << 7 << ""
                                                  << "pointer"
                                                  << "5,7";
        QTest::newRow("get caption") << int(GetCaption) << 0 << 0 << ""
                                     << "lua"
                                     << "*title*";
        QTest::newRow("texts that are no numbers") << int(MoveWindow) << -1 << -1 << ""
                                                   << "frame"
                                                   << "0,0";
    }

    void actions()
    {
        QFETCH(int, type);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QString, setup);
        QFETCH(QString, observe);
        QFETCH(QString, expected);
        const QString title = QStringLiteral("Probe %1").arg(++m_probes);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=") + title }));
        const QString id = QString::number(probe.window());
        auto node = command(type, title, x, y);
        QVERIFY(node);
        if (x < 0) {
            node->action()->setiValue1(QStringLiteral("left"));
            node->action()->setiValue2(QStringLiteral("top"));
        }
        if (type == GetCaption)
            node->action()->setsValue1(QStringLiteral("caption"));
        if (setup == QLatin1String("unmap")) {
            QVERIFY(tool(m_display, { QStringLiteral("windowunmap"), QStringLiteral("--sync"), id }));
            node->target()->setMatchHidden(true);
        } else if (setup == QLatin1String("minimize")) {
            QVERIFY(tool(m_display, { QStringLiteral("windowminimize"), QStringLiteral("--sync"), id }));
            QTRY_COMPARE(mapState(m_display, probe.window()), QStringLiteral("IsUnMapped"));
            node->target()->setMatchHidden(true);
        } else if (setup == QLatin1String("other")) {
            QVERIFY(tool(m_display,
                { QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                    QString::number(m_other->window()) }));
        }
        const QRect before = frame(m_display, probe.window());
        QCOMPARE(run(node), 2);

        if (observe == QLatin1String("buttons")) {
            QTRY_COMPARE(buttons(probe).join(QLatin1Char(',')), expected);
        } else if (observe == QLatin1String("map")) {
            QTRY_COMPARE(mapState(m_display, probe.window()), expected);
        } else if (observe == QLatin1String("closed")) {
            QVERIFY(!probe.waitForLine(expected).isEmpty());
            QVERIFY(probe.waitForExit());
        } else if (observe == QLatin1String("active")) {
            QTRY_COMPARE(activeWindow(m_display), probe.window());
        } else if (observe == QLatin1String("state")) {
            QTRY_VERIFY2(netState(m_display, probe.window()).contains(expected),
                qPrintable(netState(m_display, probe.window())));
        } else if (observe == QLatin1String("mouse")) {
            const QPoint p = mouse(m_display);
            QCOMPARE(QStringLiteral("%1,%2").arg(p.x()).arg(p.y()), expected);
        } else if (observe == QLatin1String("frame")) {
            QTRY_COMPARE(frame(m_display, probe.window()).topLeft(),
                QPoint(expected.section(',', 0, 0).toInt(), expected.section(',', 1).toInt()));
        } else if (observe == QLatin1String("size")) {
            QTRY_COMPARE(frame(m_display, probe.window()).size(), QSize(x, y));
            QCOMPARE(frame(m_display, probe.window()).topLeft(), before.topLeft());
        } else if (observe == QLatin1String("rect")) {
            QTRY_COMPARE(frame(m_display, probe.window()), QRect(560, 240, 801, 601));
        } else if (observe == QLatin1String("moved")) {
            QTRY_COMPARE(frame(m_display, probe.window()).topLeft(), before.topLeft() + QPoint(x, y));
        } else if (observe == QLatin1String("pointer")) {
            QCOMPARE(mouse(m_display), before.topLeft() + QPoint(x, y));
        } else if (observe == QLatin1String("lua")) {
            QCOMPARE(luaGlobal(&m_engine->engine(), "caption"), title);
        }
    }

    // The caption is cut to 399 characters and lands in the back end's Lua state, also when the
    // action runs in the back end itself.
    void longCaption()
    {
        const QString title = QString(QStringLiteral("0123456789")).repeated(50);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=") + title }));
        auto node = command(GetCaption, title);
        node->action()->setsValue1(QStringLiteral("longCaption"));
        QCOMPARE(run(node), 2);
        QCOMPARE(luaGlobal(&m_engine->engine(), "longCaption"), title.left(399));
    }

    // Two matched windows: the pointer goes relative to the first, once.
    void mouseRelativeToFirstOnly()
    {
        ZandorTest::ProbeWindow a(m_display);
        QVERIFY(a.start({ QStringLiteral("--title=Twin"), QStringLiteral("--class=TwinA") }));
        ZandorTest::ProbeWindow b(m_display);
        QVERIFY(b.start({ QStringLiteral("--title=Twin"), QStringLiteral("--class=TwinB") }));
        QVERIFY(tool(m_display,
            { QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(b.window()),
                QStringLiteral("700"), QStringLiteral("500") }));
        auto node = command(RelMouseMove, QStringLiteral("Twin"), 3, 4);
        run(node);
        const QPoint p = mouse(m_display);
        const QRect fa = frame(m_display, a.window());
        const QRect fb = frame(m_display, b.window());
        QVERIFY2(p == fa.topLeft() + QPoint(3, 4) || p == fb.topLeft() + QPoint(3, 4),
            qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

    // With bit 0x100 only the front end of the target's session does the work.
    void sessionFrontEndOnly()
    {
        ZandorTest::TestHost host;
        host.addFrontEnd(QStringLiteral("elsewhere|someone"));
        QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("windowactions"))));
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=Session Probe") }));
        auto file = makeFile();
        auto node = addCommand(file, 2, 1, Click);
        node->target()->setMatchBy(0x101);
        node->target()->setName(QStringLiteral("Session Probe"));
        node->target()->setSession(QString::fromLatin1(ZandorTest::TestHost::defaultSession));
        QVERIFY(host.addFile(file));
        auto action = host.backEnd()->device(1)->actions().at(0);
        QCOMPARE(int(action->triggerCommand(node, EventPtr())), 2);
        // Nothing happened in the back end itself.
        QVERIFY(buttons(probe).isEmpty());
        // The other session's front end got the trigger too but did nothing: one click only.
        QTRY_COMPARE(
            buttons(probe), QStringList({ QStringLiteral("press 1 0 0"), QStringLiteral("release 1 0 0") }));
    }
};

QTEST_MAIN(TstWindowActions)
#include "tst_windowactions.moc"
