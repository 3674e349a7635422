// The Lua library win's window styles and foreground calls on probe windows under openbox, read
// back from the X server with the X tools; and programs started by their bare name from Lua and
// from the shell-execute action in the real engine.

#include "desktopcheck.h"
#include "luachunk.h"
#include "pluginengine.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/commandnode.h"
#include "shared/engine.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Nortavex;
using namespace PluginEngine;
using namespace DesktopCheck;

class TstWindowStyles : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    PluginsEngine* m_engine = nullptr;
    QTemporaryDir m_dir;
    int m_count = 0;

    QString lua(const QString& code) { return runLuaChunk(m_engine->engine(), code); }

    QString xprop(quint32 window, const QString& property)
    {
        return m_display
            .run(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(window), property })
            .trimmed();
    }

    QString marker() const
    {
        QFile file(m_dir.filePath(QStringLiteral("marker")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_engine = new PluginsEngine({ QStringLiteral("windowactions") }, { 1 });
        QVERIFY(m_engine->ok);
        QVERIFY(m_dir.isValid());
        // A program known only by its name on PATH, which writes its arguments down.
        QFile probe(m_dir.filePath(QStringLiteral("bin/zandorstyleprobe")));
        QVERIFY(QDir().mkpath(QFileInfo(probe).path()));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.write("#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(m_dir.filePath(QStringLiteral("marker")))
            + "'\n");
        probe.close();
        QVERIFY(probe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(QFileInfo(probe).path()) + ':' + qgetenv("PATH"));
    }

    void cleanupTestCase() { delete m_engine; }

    void hideWindowFromTaskbar_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown window") << true;
        QTest::newRow("hidden window") << false;
    }

    void hideWindowFromTaskbar()
    {
        QFETCH(bool, shown);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=Style %1").arg(++m_count) }));
        const quint32 window = probe.window();
        const QString id = QString::number(window);
        if (!shown) {
            QVERIFY(tool(m_display, { QStringLiteral("windowunmap"), QStringLiteral("--sync"), id }));
            // Withdrawn: the manager has let go of the window.
            QTRY_VERIFY(!xprop(window, QStringLiteral("WM_STATE")).contains(QLatin1String("Normal")));
        }
        const QString mapped = mapState(m_display, window);
        QCOMPARE(mapped, shown ? QStringLiteral("IsViewable") : QStringLiteral("IsUnMapped"));

        // No style before: the call reads nil and the last error, here none.
        QCOMPARE(
            lua(QStringLiteral("return win.hideWindowFromTaskbar(%1)").arg(id)), QStringLiteral("nil,0"));
        QTRY_VERIFY2(netState(m_display, window).contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR"))
                && netState(m_display, window).contains(QLatin1String("_NET_WM_STATE_ABOVE")),
            qPrintable(netState(m_display, window)));
        QCOMPARE(mapState(m_display, window), mapped);
        // Now it reads as a topmost tool window.
        QCOMPARE(
            lua(QStringLiteral("return win.HideWindowFromTaskbar(%1)").arg(id)), QString::number(0x80 | 0x8));
        QCOMPARE(mapState(m_display, window), mapped);

        if (!shown) {
            // The manager takes the wishes over when the window is shown.
            QVERIFY(tool(m_display, { QStringLiteral("windowmap"), QStringLiteral("--sync"), id }));
            QTRY_VERIFY(xprop(window, QStringLiteral("WM_STATE")).contains(QLatin1String("Normal")));
            QVERIFY2(netState(m_display, window).contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR"))
                    && netState(m_display, window).contains(QLatin1String("_NET_WM_STATE_ABOVE")),
                qPrintable(netState(m_display, window)));
        }
        QCOMPARE(lua(QStringLiteral("return win.hideWindowFromTaskbar(1)")).section(QLatin1Char(','), 0, 0),
            QStringLiteral("nil"));
    }

    void foreground()
    {
        ZandorTest::ProbeWindow first(m_display);
        QVERIFY(first.start({ QStringLiteral("--title=Front one") }));
        ZandorTest::ProbeWindow second(m_display);
        QVERIFY(second.start({ QStringLiteral("--title=Front two") }));
        QCOMPARE(lua(QStringLiteral("return win.setForegroundWindow(%1)").arg(first.window())),
            QStringLiteral("true"));
        QTRY_COMPARE(activeWindow(m_display), first.window());
        QCOMPARE(lua(QStringLiteral("return win.forceForegroundWindow(%1)").arg(second.window())),
            QStringLiteral("1"));
        QTRY_COMPARE(activeWindow(m_display), second.window());
        QCOMPARE(lua(QStringLiteral("return win.getForegroundWindow()")), QString::number(second.window()));
    }

    void bareProgramNames_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("written");
        QTest::newRow("on PATH") << "return win.shellExecuteEx('zandorstyleprobe', 'from lua', nil, nil)"
                                 << "1"
                                 << "from lua";
        QTest::newRow("nowhere") << "return win.ShellExecuteEx('zandor-no-such-program', nil, nil, 0)"
                                 << "nil" << QString();
    }

    void bareProgramNames()
    {
        QFETCH(QString, code);
        QFETCH(QString, result);
        QFETCH(QString, written);
        QFile::remove(m_dir.filePath(QStringLiteral("marker")));
        QCOMPARE(lua(code), result);
        if (!written.isEmpty())
            QTRY_COMPARE(marker(), written);
    }

    void actionStartsABareProgramName()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("marker")));
        auto file = makeFile();
        auto node = addCommand(file, 2, 1, 255);
        node->action()->setsValue1(QStringLiteral("zandorstyleprobe"));
        node->action()->setsValue2(QStringLiteral("from \"the action\""));
        node->action()->setiValue2(QStringLiteral("0"));
        QVERIFY(m_engine->engine().tree().addFile(file));
        bool found = false;
        QCOMPARE(m_engine->engine().triggerNode(node->fileId(), node->id(), &found), 2);
        QTRY_COMPARE(marker(), QStringLiteral("from the action"));
    }
};

QTEST_MAIN(TstWindowStyles)
#include "tst_windowstyles.moc"
