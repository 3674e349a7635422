// Send-message and shell execute run by the real engine on probe windows, and their hand-over to
// the front end of another session.

#include "desktopcheck.h"
#include "pluginengine.h"
#include "testhost.h"

#include "shared/commandnode.h"
#include "shared/engine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace PluginEngine;
using namespace DesktopCheck;

namespace
{
// "message <msg> <wParam> <lParam>" lines of the probe's log, without the window.
QStringList messages(ZandorTest::ProbeWindow& probe)
{
    QStringList got;
    for (const QString& line : probe.lines()) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() == 5 && f[0] == QLatin1String("message"))
            got << f.mid(2).join(QLatin1Char(' '));
    }
    return got;
}

quint32 windowNamed(const ZandorTest::DisplayFixture& d, const QString& title)
{
    const QString out = d.run(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') });
    return out.section(QLatin1Char('\n'), 0, 0).trimmed().toUInt();
}
} // namespace

class TstSendMessage : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    PluginsEngine* m_engine = nullptr;
    int m_count = 0;

    CommandNodePtr command(quint64 device, int subType, const QString& title)
    {
        auto file = makeFile();
        auto node = addCommand(file, 2, device, subType);
        node->target()->setMatchBy(0x1);
        node->target()->setName(title);
        return m_engine->engine().tree().addFile(file) ? node : CommandNodePtr();
    }
    int run(CommandNodePtr node)
    {
        bool found = false;
        return m_engine->engine().triggerNode(node->fileId(), node->id(), &found);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QSharedPointer<Nortavex::Event>>();
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_engine = new PluginsEngine({ QStringLiteral("windowactions") }, { 1, 193, 212, 112 });
        QVERIFY(m_engine->ok);
    }

    void cleanupTestCase() { delete m_engine; }

    void send_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("post");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("16, 0, 0 closes") << 2 << QStringList { "16", "0", "0" } << "0"
                                         << "close";
        QTest::newRow("posted close") << 2 << QStringList { "16", "0", "0" } << "TRUE"
                                      << "close";
        QTest::newRow("legacy 16 0 0") << 1 << QStringList { "16\t0\t0" } << "0"
                                       << "close";
        QTest::newRow("legacy four parts") << 1 << QStringList { "16\t0\t0\t99" } << "1"
                                           << "close";
        QTest::newRow("legacy two parts") << 1 << QStringList { "16\t0" } << "0"
                                          << "log";
        QTest::newRow("other number") << 2 << QStringList { "1234", "5", "6" } << "0"
                                      << "1234 5 6";
        QTest::newRow("other number posted") << 2 << QStringList { "1234", "7", "8" } << "1"
                                             << "1234 7 8";
        QTest::newRow("hexadecimal reads 0") << 1 << QStringList { "0x10\t1\t2" } << "0"
                                             << "0 1 2";
        QTest::newRow("text reads 0") << 2 << QStringList { "abc", "3", "x" } << "0"
                                      << "0 3 0";
    }

    void send()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, fields);
        QFETCH(QString, post);
        QFETCH(QString, outcome);
        const QString title = QStringLiteral("Message Probe %1").arg(++m_count);
        ZandorTest::ProbeWindow probe(m_display);
        QVERIFY(probe.start({ QStringLiteral("--title=") + title }));
        auto node = command(112, mode, title);
        if (mode == 1) {
            node->action()->setsValue1(fields.at(0));
        } else {
            node->action()->setiValue1(fields.at(0));
            node->action()->setiValue2(fields.at(1));
            node->action()->setiValue3(fields.at(2));
        }
        node->action()->setbValue2(post);
        QSignalSpy logged(&m_engine->engine(), &Nortavex::Engine::logSent);
        QCOMPARE(run(node), 2);
        if (outcome == QLatin1String("close")) {
            QVERIFY(!probe.waitForLine(QStringLiteral("close")).isEmpty());
        } else if (outcome == QLatin1String("log")) {
            QCOMPARE(logged.size(), 1);
            QCOMPARE(logged.first().at(0).toInt(), int(IZandor6::Error));
            QCOMPARE(logged.first().at(1).toString(), QStringLiteral("SendMessage"));
            QCOMPARE(logged.first().at(2).toString(), QStringLiteral("Invalid parameters."));
            QVERIFY(messages(probe).isEmpty());
        } else {
            QVERIFY(!probe.waitForLine(QStringLiteral("message")).isEmpty());
            QCOMPARE(messages(probe), QStringList { outcome });
        }
    }

    // Another session: the back end sends nothing and hands the front end 25 bytes.
    void sessionPayload()
    {
        ZandorTest::TestHost host;
        host.addFrontEnd(QStringLiteral("other|user"));
        QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("windowactions"))));
        auto node = addCommand(makeFile(), 2, 112, 2);
        node->action()->setiValue1(QStringLiteral("16"));
        node->action()->setiValue2(QStringLiteral("258"));
        node->action()->setiValue3(QStringLiteral("4294967295"));
        node->action()->setbValue2(QStringLiteral("1"));
        node->target()->setMatchBy(0x101);
        node->target()->setSession(QStringLiteral("other|user"));
        QSignalSpy sent(host.backEnd(), &ZandorTest::BackEndHost::frontEndTriggerSent);
        QCOMPARE(int(host.backEnd()->device(112)->actions().at(0)->triggerCommand(node, EventPtr())), 2);
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(sent.first().at(3).toString(), QStringLiteral("other|user"));
        QCOMPARE(sent.first().at(4).toByteArray().toHex(),
            QByteArray("0000000000000010"
                       "0000000000000102"
                       "00000000ffffffff"
                       "01"));
        // A front end has no Lua state and sends nothing from triggerCommand.
        QCOMPARE(int(host.frontEnd()->device(112)->actions().at(0)->triggerCommand(node, EventPtr())), 2);
    }

    void shellExecuteRunsAScript()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("write.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\npwd > \"$1\"\necho \"$2\" >> \"$1\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto node = command(1, 255, QString());
        node->action()->setsValue1(script);
        node->action()->setsValue2(QStringLiteral("out.txt \"two words\""));
        node->action()->setiValue1(dir.path());
        // Shown normally: nothing waits for a window the script never makes.
        node->action()->setiValue2(QStringLiteral("0"));
        QCOMPARE(run(node), 2);
        auto written = [&dir] {
            QFile out(dir.filePath(QStringLiteral("out.txt")));
            return out.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(out.readAll()) : QString();
        };
        QTRY_COMPARE(written(), QDir(dir.path()).canonicalPath() + QStringLiteral("\ntwo words\n"));
    }

    void shellExecuteShowCommand_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("state");
        QTest::newRow("2 maximize") << "2"
                                    << "_NET_WM_STATE_MAXIMIZED_VERT";
        QTest::newRow("7 show maximized") << "7"
                                          << "_NET_WM_STATE_MAXIMIZED_VERT";
        QTest::newRow("3 minimize") << "3"
                                    << "_NET_WM_STATE_HIDDEN";
        QTest::newRow("1 hide") << "1"
                                << "IsUnMapped";
        QTest::newRow("12 hides") << "12"
                                  << "IsUnMapped";
        QTest::newRow("no number hides") << "x"
                                         << "IsUnMapped";
    }

    void shellExecuteShowCommand()
    {
        QFETCH(QString, index);
        QFETCH(QString, state);
        const QString title = QStringLiteral("Started %1").arg(++m_count);
        auto node = command(1, 255, QString());
        node->action()->setsValue1(QCoreApplication::applicationDirPath() + QStringLiteral("/probewindow"));
        node->action()->setsValue2(QStringLiteral("--title=\"") + title + QLatin1Char('"'));
        node->action()->setiValue2(index);
        QCOMPARE(run(node), 2);
        quint32 window = 0;
        QTRY_VERIFY((window = windowNamed(m_display, title)) != 0);
        if (state.startsWith(QLatin1String("_NET")))
            QTRY_VERIFY2(
                netState(m_display, window).contains(state), qPrintable(netState(m_display, window)));
        else
            QTRY_COMPARE(mapState(m_display, window), state);
        const QString pid
            = m_display
                  .run(QStringLiteral("xdotool"), { QStringLiteral("getwindowpid"), QString::number(window) })
                  .trimmed();
        QVERIFY(!pid.isEmpty());
        QProcess::execute(QStringLiteral("kill"), { pid });
    }

    void shellExecuteInASession()
    {
        ZandorTest::TestHost host;
        host.addFrontEnd(QStringLiteral("X"));
        QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("windowactions"))));
        auto node = addCommand(makeFile(), 2, 1, 255);
        node->action()->setsValue1(QStringLiteral("/bin/false"));
        node->action()->setsValue3(QStringLiteral("X"));
        QSignalSpy sent(host.backEnd(), &ZandorTest::BackEndHost::frontEndTriggerSent);
        QCOMPARE(int(host.backEnd()->device(1)->actions().at(17)->triggerCommand(node, EventPtr())), 2);
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(sent.first().at(3).toString(), QStringLiteral("X"));
        QVERIFY(sent.first().at(4).toByteArray().isEmpty());
    }
};

QTEST_MAIN(TstSendMessage)
#include "tst_sendmessage.moc"
