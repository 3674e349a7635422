// Power and media commands against mock logind and udisks2 services on a private system bus:
// the calls that reach them, and the log entries when they refuse.

#include "pulsefixture.h"
#include "systembusfixture.h"
#include "testhost.h"

#include "desktop/system.h"
#include "enginefixture.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/target.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{
const QString Logind = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString UDisks = QStringLiteral("org.freedesktop.UDisks2");
const QString BlockPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sr0");
const QString DrivePath = QStringLiteral("/org/freedesktop/UDisks2/drives/CDROM");
const QString Refuse = QStringLiteral("raise dbus.exceptions.DBusException('not allowed', "
                                      "name='org.freedesktop.DBus.Error.AccessDenied')");
} // namespace

class TstPowerAndMedia : public QObject
{
    Q_OBJECT

    ZandorTest::SystemBusFixture m_bus;
    ZandorTest::PulseFixture m_pulse;
    std::unique_ptr<ZandorTest::TestHost> m_host;
    // Where the mock says the drive's file system is mounted; nothing is mounted there.
    QTemporaryDir m_mountPoint;

    // Runs a command of the OS device in the back end; the log entries it made, as
    // "level source message".
    QStringList run(int subType, const QString& drive = QString(), const QString& session = QString())
    {
        auto file = makeFile();
        auto node = addCommand(file, 2, 2, subType);
        node->action()->setsValue1(drive);
        node->target()->setSession(session);
        if (!m_host->addFile(file))
            return { QStringLiteral("no file") };
        m_host->backEnd()->clearRecords();
        bool found = false;
        m_host->backEnd()->triggerNode(file->fileId(), 2, &found);
        QStringList lines;
        for (const auto& entry : m_host->backEnd()->logs())
            lines << QStringLiteral("%1 %2 %3").arg(int(entry.level)).arg(entry.source, entry.message);
        return lines;
    }

    QStringList managerCalls()
    {
        QStringList calls;
        for (const QString& call : m_bus.calls(Logind, LogindPath))
            if (!call.startsWith(QLatin1String("GetSessionByPID")))
                calls << call;
        return calls;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_bus.start(&error), qPrintable(error));
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        QVERIFY(m_bus.startMock(QStringLiteral("logind"), Logind));
        QVERIFY(m_bus.mockCall(Logind, LogindPath, QStringLiteral("AddSession"),
            { QStringLiteral("c7"), QStringLiteral("seat0"), uint(1000), QStringLiteral("tester"), true }));
        // The template lacks the lookup of a process's session.
        QVERIFY(m_bus.addMethod(Logind, LogindPath, Manager, QStringLiteral("GetSessionByPID"),
            QStringLiteral("u"), QStringLiteral("o"),
            QStringLiteral("ret = dbus.ObjectPath('/org/freedesktop/login1/session/c7')")));
        QVERIFY(m_mountPoint.isValid());
        const QJsonObject parameters { { QStringLiteral("MountPoint"), m_mountPoint.path() } };
        QVERIFY(m_bus.startMock(QStringLiteral(ZANDOR_UDISKS2_MOCK), UDisks,
            QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))));
        m_host.reset(new ZandorTest::TestHost);
        QVERIFY(m_host->loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/libsystemactions.so")));
    }

    void cleanupTestCase() { m_host.reset(); }

    void power_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("failure");
        QTest::newRow("shutdown") << 10 << "PowerOff"
                                  << "PowerOff(false)"
                                  << "Shutdown failed";
        QTest::newRow("power off") << 11 << "PowerOff"
                                   << "PowerOff(false)"
                                   << "Power off failed";
        QTest::newRow("log off") << 12 << "TerminateSession"
                                 << "TerminateSession(c7)"
                                 << "Log off failed";
        QTest::newRow("reboot") << 13 << "Reboot"
                                << "Reboot(false)"
                                << "Reboot failed";
    }

    void power()
    {
        QFETCH(int, subType);
        QFETCH(QString, method);
        QFETCH(QString, call);
        QFETCH(QString, failure);
        const QString signature
            = method == QLatin1String("TerminateSession") ? QStringLiteral("s") : QStringLiteral("b");
        QVERIFY(m_bus.addMethod(Logind, LogindPath, Manager, method, signature, QString(), QString()));
        QVERIFY(m_bus.clearCalls(Logind, LogindPath));
        QCOMPARE(run(subType), QStringList());
        QCOMPARE(managerCalls(), QStringList(call));

        // A refusal (polkit's answer) is the command's logged failure.
        QVERIFY(m_bus.addMethod(Logind, LogindPath, Manager, method, signature, QString(), Refuse));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused")));
        QCOMPARE(run(subType), QStringList(QStringLiteral("2 SystemActions ") + failure));
        QVERIFY(m_bus.addMethod(Logind, LogindPath, Manager, method, signature, QString(), QString()));
    }

    // A command for a user session runs in that session's front end, never here.
    void sessionRunsNothingHere()
    {
        QVERIFY(m_bus.clearCalls(Logind, LogindPath));
        QVERIFY(m_bus.clearCalls(UDisks, DrivePath));
        for (int subType : { 10, 11, 12, 13, 20 }) {
            const QStringList logs = run(subType, QStringLiteral("sr0"), QStringLiteral("elsewhere|someone"));
            for (const QString& line : logs)
                QVERIFY2(!line.contains(QLatin1String("SystemActions")), qPrintable(line));
        }
        QCOMPARE(managerCalls(), QStringList());
        QCOMPARE(m_bus.calls(UDisks, DrivePath), QStringList());
    }

    void media_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<bool>("ejectFails");
        QTest::addColumn<QStringList>("blockCalls");
        QTest::addColumn<QStringList>("driveCalls");
        QTest::addColumn<QString>("log");
        const QStringList unmount { "Unmount({})" };
        const QStringList eject { "Eject({})" };
        QTest::newRow("device name") << 20 << "sr0" << false << unmount << eject << "0 SystemActions Ejected";
        QTest::newRow("device path") << 20 << "/dev/sr0" << false << unmount << eject
                                     << "0 SystemActions Ejected";
        QTest::newRow("mount point") << 20 << m_mountPoint.path() << false << unmount << eject
                                     << "0 SystemActions Ejected";
        QTest::newRow("empty means the first optical drive")
            << 20 << "" << false << unmount << eject << "0 SystemActions Ejected";
        QTest::newRow("unknown drive")
            << 20 << "sr5" << false << QStringList() << QStringList() << "2 SystemActions Eject failed";
        QTest::newRow("the drive refuses")
            << 20 << "sr0" << true << unmount << eject << "2 SystemActions Eject failed";
        QTest::newRow("load a missing node") << 21 << "/nonexistent/sr9" << false << QStringList()
                                             << QStringList() << "2 SystemActions Eject failed";
    }

    void media()
    {
        QFETCH(int, subType);
        QFETCH(QString, drive);
        QFETCH(bool, ejectFails);
        QFETCH(QStringList, blockCalls);
        QFETCH(QStringList, driveCalls);
        QFETCH(QString, log);
        QVERIFY(m_bus.addMethod(UDisks, DrivePath, QStringLiteral("org.freedesktop.UDisks2.Drive"),
            QStringLiteral("Eject"), QStringLiteral("a{sv}"), QString(), ejectFails ? Refuse : QString()));
        QVERIFY(m_bus.clearCalls(UDisks, BlockPath));
        QVERIFY(m_bus.clearCalls(UDisks, DrivePath));
        if (subType == 20 && log.startsWith(QLatin1Char('2')))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("EjectDrive")));
        QCOMPARE(run(subType, drive), QStringList(log));
        QCOMPARE(m_bus.calls(UDisks, BlockPath), blockCalls);
        QCOMPARE(m_bus.calls(UDisks, DrivePath), driveCalls);
    }

    // A drive is named by its device node, device name or mount point; udisks2 tells the mounts.
    void driveNames_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("device");
        QTest::newRow("empty") << ""
                               << "/dev/sr0";
        QTest::newRow("device name") << "sr0"
                                     << "/dev/sr0";
        QTest::newRow("device path") << "/dev/sr0"
                                     << "/dev/sr0";
        QTest::newRow("mount point") << m_mountPoint.path() << "/dev/sr0";
        QTest::newRow("mount point, trailing slash") << m_mountPoint.path() + "/"
                                                     << "/dev/sr0";
        QTest::newRow("mount point, roundabout")
            << m_mountPoint.path() + "/./../" + QFileInfo(m_mountPoint.path()).fileName() << "/dev/sr0";
        QVERIFY(QDir(m_mountPoint.path()).mkpath(QStringLiteral("inside")));
        QTest::newRow("folder inside the mount point") << m_mountPoint.path() + "/inside"
                                                       << "";
        QTest::newRow("relative path") << "media/cdrom"
                                       << "";
    }

    void driveNames()
    {
        QFETCH(QString, drive);
        QFETCH(QString, device);
        QCOMPARE(DriveDevicePath(drive), device);
    }

    // Closing a tray needs a drive: a plain file refuses the request.
    void loadPlainFile()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(run(21, file.fileName()), QStringList(QStringLiteral("2 SystemActions Eject failed")));
    }
};

QTEST_MAIN(TstPowerAndMedia)
#include "tst_powerandmedia.moc"
