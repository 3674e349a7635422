// Without an accessibility bus, controls inside a GTK window are simply not found: targets by
// child name or role match nothing, "Checkbox Checked" takes its other branch, win.findWindowEx
// finds no control, and none of it waits long.

#include "a11yfixture.h"
#include "pluginengine.h"

#include "desktop/findwindows.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/engine.h"
#include "shared/target.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace Nortavex;
using namespace PluginEngine;

namespace
{
constexpr quint64 HoldsId = 10;
constexpr quint64 FailsId = 11;
const QString Title = QStringLiteral("Unpublished GTK Probe");
// Far above the bus calls' own time-outs: only a hang would reach it.
constexpr qint64 HangMs = 5000;
} // namespace

class TstAccessibleNoBus : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    PluginsEngine* m_engine = nullptr;
    ZandorTest::ProbeWindow* m_program = nullptr;

private slots:
    void initTestCase()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("AT_SPI_BUS_ADDRESS");
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_engine = new PluginsEngine(
            { QStringLiteral("windowactions"), QStringLiteral("zandoractions") }, { 1, 4 });
        QVERIFY(m_engine->ok);
        QProcessEnvironment env = m_display.environment();
        // No session bus either: with none at all, D-Bus would start one for the display and
        // with it an accessibility bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        m_program = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_program->startProgram(ZandorTest::gtkProbeProgram(), { Title }, env, 30000));
        m_program->writeLine(QStringLiteral("check A 1"));
        QVERIFY(!m_program->waitForLine(QStringLiteral("done"), 10000).isEmpty());
    }

    void cleanupTestCase()
    {
        delete m_program;
        delete m_engine;
    }

    void targets_data()
    {
        QTest::addColumn<int>("matchBy");
        QTest::addColumn<QString>("childName");
        QTest::addColumn<QString>("childClass");
        QTest::newRow("by name") << 0x41 << "Option A"
                                 << "";
        QTest::newRow("by role") << 0x81 << ""
                                 << "check box";
        QTest::newRow("by path") << 0xC1 << "File > Say hello"
                                 << "menu item";
    }

    void targets()
    {
        QFETCH(int, matchBy);
        QFETCH(QString, childName);
        QFETCH(QString, childClass);
        QElapsedTimer clock;
        clock.start();
        Target target;
        target.setMatchBy(matchBy);
        target.setName(Title);
        target.setChildName(childName);
        target.setChildClassName(childClass);
        target.setMatchHidden(true);
        FindWindows finder;
        QVERIFY(!finder.fastMatch(&target));
        QVERIFY(finder.children().isEmpty());

        // The window itself is still found as today.
        target.setMatchBy(0x1);
        QVERIFY(finder.fastMatch(&target));
        QCOMPARE(finder.findChildren<WindowObject*>().value(0)->wnd(), HWND(m_program->window()));

        auto file = makeFile();
        auto node = addCommand(file, 2, 4, 16);
        *node->target() = target;
        node->target()->setMatchBy(matchBy);
        testCommand(file, HoldsId);
        testCommand(file, FailsId);
        node->action()->setFileGUID1(file->fileId());
        node->action()->setlValue1(HoldsId);
        node->action()->setFileGUID2(file->fileId());
        node->action()->setlValue2(FailsId);
        QVERIFY(m_engine->engine().tree().addFile(file));
        QSignalSpy ran(m_engine->testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        bool found = false;
        m_engine->engine().triggerNode(node->fileId(), node->id(), &found);
        QCOMPARE(ran.count(), 1);
        QCOMPARE(ran.at(0).at(0).toULongLong(), FailsId);

        auto holder = m_engine->engine().getLua(QStringLiteral("test"));
        lua_State* L = holder->state();
        const QString code
            = QStringLiteral("return win.findWindowEx(%1, nil, 'check box', nil)").arg(m_program->window());
        QCOMPARE(luaL_dostring(L, code.toUtf8().constData()), 0);
        QVERIFY(lua_isnil(L, -1));
        lua_settop(L, 0);
        QVERIFY2(clock.elapsed() < HangMs, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_MAIN(TstAccessibleNoBus)
#include "tst_accessiblenobus.moc"
