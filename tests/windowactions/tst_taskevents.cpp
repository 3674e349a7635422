// Task events: the window hook's datagrams become "<program> [CREATE]", "[CLOSE]" and "[SWITCH]"
// events of device 212 in the real engine, hookhost carries the hook on the same port, and the
// program's command line.

#include "desktopcheck.h"
#include "hookports.h"
#include "pluginengine.h"
#include "testhost.h"

#include "desktop/findwindows.h"

#include "shared/engine.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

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

// The hookhost programs of this build on the test's display that notify one of these ports: only
// those the test's own devices started (another program of the same build, such as a running
// front end or another test's devices, has ports and a display of its own).
QStringList hookHostsOn(const ZandorTest::DisplayFixture& display, const QSet<quint16>& ports)
{
    QStringList found;
    for (const QString& port : DesktopCheck::hookHosts({ hookHostPath() }, display.display()))
        if (ports.contains(quint16(port.toUInt())))
            found << port;
    return found;
}

// A free loopback port from `from` up, bound by the socket given.
quint16 reserve(QUdpSocket& socket, quint16 from)
{
    for (quint16 port = from; port < from + 200; ++port)
        if (socket.bind(QHostAddress::LocalHost, port))
            return port;
    return 0;
}
} // namespace

class TstTaskEvents : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    QUdpSocket m_taken;
    quint16 m_takenPort = 0;
    // The device's port, found among this process's sockets.
    quint16 m_port = 0;
    // Ports the command-line rows name: held here, so nobody else's hook listens on them.
    QUdpSocket m_spare[2];
    quint16 m_sparePort[2] = { 0, 0 };
    PluginsEngine* m_engine = nullptr;
    QSignalSpy* m_events = nullptr;

    // The ports of this process's task devices (the one taken here aside).
    QSet<quint16> devicePorts()
    {
        const QList<quint16> own = hookPorts(QCoreApplication::applicationPid());
        QSet<quint16> ports(own.begin(), own.end());
        ports.remove(m_takenPort);
        ports.remove(m_sparePort[0]);
        ports.remove(m_sparePort[1]);
        return ports;
    }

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
        // Somebody else has the first free port from 30000 (the ports below it are other
        // programs'): the device goes on to the next free one.
        m_takenPort = reserve(m_taken, 30000);
        QVERIFY(m_takenPort);
        m_engine = new PluginsEngine({ QStringLiteral("windowactions") }, { 1, 193, 212, 112 });
        QVERIFY(m_engine->ok);
        m_events = new QSignalSpy(&m_engine->engine(), &Nortavex::Engine::eventSent);
        // The device's port is the one of this process's ports where a datagram becomes an
        // event: other sockets of the process (a sender's, bound wherever the system put it)
        // may lie in the same range.
        const QSet<quint16> ports = devicePorts();
        QUdpSocket sender;
        for (quint16 port : ports)
            sender.writeDatagram(
                datagram(1, QStringLiteral("/port%1").arg(port)), QHostAddress::LocalHost, port);
        QTRY_VERIFY_WITH_TIMEOUT(!taskEvents().isEmpty(), 10000);
        // Loopback datagrams are queued when writeDatagram returns: one pass of the loop reads them.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(taskEvents().size(), 1);
        m_port = quint16(taskEvents().first().section(QLatin1Char(' '), 0, 0).mid(4).toUInt());
        QVERIFY(ports.contains(m_port));
        m_events->clear();
        // Other programs take and free ports of the range meanwhile (other tests' devices among
        // them), so the next free port cannot be named beforehand: the device passed over the
        // port held here, and over no port that is free now.
        QVERIFY(m_port != m_takenPort);
        for (quint16 port = m_takenPort + 1; port < m_port; ++port) {
            QUdpSocket probe;
            QVERIFY2(!probe.bind(QHostAddress::LocalHost, port), qPrintable(QString::number(port)));
        }
        for (int i = 0; i < 2; ++i) {
            m_sparePort[i] = reserve(m_spare[i], 30010 + 2 * i);
            QVERIFY(m_sparePort[i]);
        }
    }

    void cleanupTestCase()
    {
        delete m_events;
        delete m_engine;
        // Unloading the device ended its hookhost.
        QTRY_VERIFY_WITH_TIMEOUT(hookHostsOn(m_display, { m_port }).isEmpty(), 20000);
    }

    void hookHostOnTheSamePort()
    {
        // A program start: slow on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(
            hookHostsOn(m_display, { m_port }), QStringList { QString::number(m_port) }, 20000);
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
        sender.writeDatagram(bytes, QHostAddress::LocalHost, m_port);
        // A marker after it: once the marker is in, the datagram under test was handled.
        sender.writeDatagram(datagram(1, QStringLiteral("/marker")), QHostAddress::LocalHost, m_port);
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
        sender.writeDatagram(datagram(1, QStringLiteral("/stopped")), QHostAddress::LocalHost, m_port);
        // Loopback datagrams are queued when writeDatagram returns: one pass of the loop reads them.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(taskEvents().isEmpty());
        device->start();
        sender.writeDatagram(datagram(1, QStringLiteral("/started")), QHostAddress::LocalHost, m_port);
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
        // Every port one of this process's devices held: their hookhosts are the test's own.
        QSet<quint16> ours { m_port };
        auto hookHostsOfOurs = [&]() {
            ours.unite(devicePorts());
            return hookHostsOn(m_display, ours).size();
        };
        QCOMPARE(hookHostsOfOurs(), 1);
        {
            ZandorTest::TestHost host;
            QVERIFY(host.loadPlugin(pluginPath(QStringLiteral("windowactions"))));
            // The back end hooks on the next free port; the front end of the same session does not.
            QTRY_COMPARE_WITH_TIMEOUT(hookHostsOfOurs(), 2, 20000);
            auto frontDevice = host.frontEnd()->device(212);
            frontDevice->inbound(212, 2, FindWindows::currentSession().toUtf8());
            QCOMPARE(hookHostsOfOurs(), 2);
            frontDevice->inbound(212, 2, QByteArrayLiteral("elsewhere|someone"));
            QTRY_COMPARE_WITH_TIMEOUT(hookHostsOfOurs(), 3, 20000);
        }
        // Both halves ended their hookhost; the engine's still runs and still hooks.
        QTRY_COMPARE_WITH_TIMEOUT(
            hookHostsOn(m_display, ours), QStringList { QString::number(m_port) }, 20000);
        m_events->clear();
        QUdpSocket sender;
        sender.writeDatagram(datagram(1, QStringLiteral("/still")), QHostAddress::LocalHost, m_port);
        QTRY_VERIFY(taskEvents().contains(QStringLiteral("still [CREATE]")));
    }

    void hookHostCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<QString>("firstLine");
        const QString first = QString::number(m_sparePort[0]);
        QTest::newRow("a free port") << QStringList { first } << true
                                     << "Nortavex::HookHost / Hook Installed.";
        QTest::newRow("abc") << QStringList { "abc" } << false
                             << "Nortavex::HookHost / Must specifiy notification port.";
        QTest::newRow("none") << QStringList {} << false
                              << "Nortavex::HookHost / Must specifiy notification port.";
        QTest::newRow("--port=<a free port>")
            << QStringList { QStringLiteral("--port=%1").arg(m_sparePort[1]) } << true
            << "Nortavex::HookHost / Hook Installed.";
        QTest::newRow("x5") << QStringList { "x5" } << false
                            << "Nortavex::HookHost / Must specifiy notification port.";
        QTest::newRow("port in use") << QStringList { QString::number(m_port) } << true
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
