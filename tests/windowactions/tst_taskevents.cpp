// Task events: the window hook's datagrams become "<program> [CREATE]", "[CLOSE]" and "[SWITCH]"
// events of device 212 in the real engine, hookhost carries the hook on the same port, and the
// program's command line.

#include "desktopcheck.h"
#include "pluginengine.h"
#include "testhost.h"

#include "desktop/findwindows.h"

#include "shared/engine.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

using namespace Nortavex;
using namespace PluginEngine;

namespace
{
QByteArray datagram(quint8 kind, const QString& path, bool terminated = true)
{
    QByteArray bytes(2, '\0');
    bytes[1] = char(kind);
    for (QChar c : path) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        bytes.append(unit, 2);
    }
    if (terminated)
        bytes.append(2, '\0');
    return bytes;
}

QString hookHostPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/64/hookhost");
}

QStringList hookHosts()
{
    return DesktopCheck::hookHosts({ hookHostPath() });
}
} // namespace

class TstTaskEvents : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    QUdpSocket m_taken;
    PluginsEngine* m_engine = nullptr;
    QSignalSpy* m_events = nullptr;

    QStringList taskEvents()
    {
        QStringList got;
        for (const auto& args : *m_events)
            if (args.at(0).toInt() == 212)
                got << args.at(1).toString();
        return got;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        // Somebody else has the first port: the device goes on to the next one.
        QVERIFY(m_taken.bind(QHostAddress::LocalHost, 30000));
        m_engine = new PluginsEngine({ QStringLiteral("windowactions") }, { 1, 193, 212, 112 });
        QVERIFY(m_engine->ok);
        m_events = new QSignalSpy(&m_engine->engine(), &Nortavex::Engine::eventSent);
    }

    void cleanupTestCase()
    {
        delete m_events;
        delete m_engine;
        // Unloading the device ended its hookhost.
        QTRY_VERIFY_WITH_TIMEOUT(!hookHosts().contains(QStringLiteral("30001")), 20000);
    }

    void hookHostOnTheSamePort()
    {
        // A program start: slow on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(hookHosts(), QStringList { QStringLiteral("30001") }, 20000);
    }

    void datagrams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("event");
        QTest::newRow("create") << datagram(1, QStringLiteral("C:\\Windows\\notepad.exe"))
                                << "notepad.exe [CREATE]";
        QTest::newRow("close") << datagram(2, QStringLiteral("/usr/bin/xterm")) << "xterm [CLOSE]";
        QTest::newRow("switch") << datagram(4, QStringLiteral("/opt/app/Tool")) << "Tool [SWITCH]";
        QTest::newRow("kind 3") << datagram(3, QStringLiteral("/usr/bin/xterm")) << "";
        QTest::newRow("one byte") << QByteArray(1, '\1') << "";
        QTest::newRow("no terminator")
            << datagram(1, QStringLiteral("/bin/editor"), false) << "editor [CREATE]";
        QTest::newRow("byte 0 not read")
            << QByteArray("\x7f\x01", 2) + datagram(1, QStringLiteral("/x/y")).mid(2) << "y [CREATE]";
    }

    void datagrams()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, event);
        m_events->clear();
        QUdpSocket sender;
        sender.writeDatagram(bytes, QHostAddress::LocalHost, 30001);
        // A marker after it: once the marker is in, the datagram under test was handled.
        sender.writeDatagram(datagram(1, QStringLiteral("/marker")), QHostAddress::LocalHost, 30001);
        QTRY_VERIFY(taskEvents().contains(QStringLiteral("marker [CREATE]")));
        QStringList expected;
        if (!event.isEmpty())
            expected << event;
        expected << QStringLiteral("marker [CREATE]");
        QCOMPARE(taskEvents(), expected);
    }

    void onlyWhileStarted()
    {
        auto device = m_engine->device(212);
        device->stop();
        m_events->clear();
        QUdpSocket sender;
        sender.writeDatagram(datagram(1, QStringLiteral("/stopped")), QHostAddress::LocalHost, 30001);
        // Loopback datagrams are queued when writeDatagram returns: one pass of the loop reads them.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(taskEvents().isEmpty());
        device->start();
        sender.writeDatagram(datagram(1, QStringLiteral("/started")), QHostAddress::LocalHost, 30001);
        QTRY_COMPARE(taskEvents(), QStringList { QStringLiteral("started [CREATE]") });
    }

    void probeWindow()
    {
        // The window to switch away to belongs to another program: a copy under another name.
        QTemporaryDir dir;
        const QString otherProgram = dir.filePath(QStringLiteral("otherprobe"));
        QVERIFY(QFile::copy(
            QCoreApplication::applicationDirPath() + QStringLiteral("/probewindow"), otherProgram));
        QProcess other;
        other.setProcessEnvironment(m_display.environment());
        other.start(otherProgram, { QStringLiteral("--title=Task Other") });
        QVERIFY(other.waitForReadyRead(10000));
        const quint32 otherWindow = other.readLine().trimmed().mid(6).toUInt();
        QVERIFY(otherWindow);

        m_events->clear();
        auto* probe = new ZandorTest::ProbeWindow(m_display);
        QVERIFY(probe->start({ QStringLiteral("--title=Task Probe") }));
        QTRY_VERIFY(taskEvents().contains(QStringLiteral("probewindow [CREATE]")));
        QVERIFY(DesktopCheck::tool(m_display,
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(otherWindow) }));
        QTRY_VERIFY(taskEvents().contains(QStringLiteral("otherprobe [SWITCH]")));
        const int switchesBefore = taskEvents().count(QStringLiteral("probewindow [SWITCH]"));
        QVERIFY(DesktopCheck::tool(m_display,
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                QString::number(probe->window()) }));
        QTRY_COMPARE(taskEvents().count(QStringLiteral("probewindow [SWITCH]")), switchesBefore + 1);
        delete probe;
        QTRY_VERIFY(taskEvents().contains(QStringLiteral("probewindow [CLOSE]")));
        // Two hooks watch the port, and yet each event came once.
        QCOMPARE(taskEvents().count(QStringLiteral("probewindow [CREATE]")), 1);
        QCOMPARE(taskEvents().count(QStringLiteral("probewindow [CLOSE]")), 1);
        other.kill();
        other.waitForFinished();
    }

    // A front end hooks only when the back end's session is not its own.
    void frontEndHalf()
    {
        const QStringList before = hookHosts();
        {
            ZandorTest::TestHost host;
            QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("windowactions"))));
            // The back end hooks on the next free port; the front end of the same session does not.
            QTRY_COMPARE_WITH_TIMEOUT(hookHosts().size(), before.size() + 1, 20000);
            auto frontDevice = host.frontEnd()->device(212);
            frontDevice->inbound(212, 2, FindWindows::currentSession().toUtf8());
            QCOMPARE(hookHosts().size(), before.size() + 1);
            frontDevice->inbound(212, 2, QByteArrayLiteral("elsewhere|someone"));
            QTRY_COMPARE_WITH_TIMEOUT(hookHosts().size(), before.size() + 2, 20000);
        }
        // Both halves ended their hookhost; the engine's still runs and still hooks.
        QTRY_COMPARE_WITH_TIMEOUT(hookHosts().size(), before.size(), 20000);
        m_events->clear();
        QUdpSocket sender;
        sender.writeDatagram(datagram(1, QStringLiteral("/still")), QHostAddress::LocalHost, 30001);
        QTRY_VERIFY(taskEvents().contains(QStringLiteral("still [CREATE]")));
    }

    void hookHostCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("30011") << QStringList { "30011" } << true << "Nortavex::HookHost / Hook Installed.";
        QTest::newRow("abc") << QStringList { "abc" } << false
                             << "Nortavex::HookHost / Must specifiy notification port.";
        QTest::newRow("none") << QStringList {} << false
                              << "Nortavex::HookHost / Must specifiy notification port.";
        QTest::newRow("--port=30012")
            << QStringList { "--port=30012" } << true << "Nortavex::HookHost / Hook Installed.";
        QTest::newRow("x5") << QStringList { "x5" } << false
                            << "Nortavex::HookHost / Must specifiy notification port.";
        QTest::newRow("port in use") << QStringList { "30001" } << true
                                     << "Nortavex::HookHost / Could not install hook.";
    }

    void hookHostCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, stays);
        QFETCH(QString, firstLine);
        QProcess process;
        process.setProcessEnvironment(m_display.environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(hookHostPath(), arguments);
        QVERIFY(process.waitForStarted());
        QString line;
        while (!line.contains('\n') && process.waitForReadyRead(5000))
            line += QString::fromLocal8Bit(process.readAll());
        QCOMPARE(line.trimmed(), firstLine);
        if (stays) {
            QVERIFY(!process.waitForFinished(200));
            process.kill();
            process.waitForFinished();
        } else {
            QVERIFY(process.waitForFinished(5000));
            QCOMPARE(process.exitCode(), 255);
        }
    }
};

QTEST_MAIN(TstTaskEvents)
#include "tst_taskevents.moc"
