// The program itself: start with an in-process back end, connect, and leave through the exit
// sequence; a second in-process start in the same user session is refused.

#include "programhome.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class tst_Zandor6 : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    static quint16 freeTcpPort() { return ZandorTest::freeTcpPort(); }

    QProcessEnvironment environment() const { return ZandorTest::programEnvironment(m_home); }

    void start(QProcess& process, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QString::fromLocal8Bit(qgetenv("ZANDOR6_PROGRAM")), arguments);
        QVERIFY(process.waitForStarted(10000));
    }

    static bool waitForLog(QProcess& process, QByteArray& log, const QByteArray& text, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!log.contains(text)) {
            if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            log += process.readAllStandardError();
        }
        return true;
    }

    static void stop(QProcess& process, QByteArray& log)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(60000));
        log += process.readAllStandardError();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qgetenv("ZANDOR6_PROGRAM").isEmpty());
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void inProcessStartConnectsAndExitsCleanly_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("defaultPort");
        // What scripts/run.sh starts: the shipped port.
        QTest::newRow("window shown, default port") << false << true;
        QTest::newRow("started in the tray") << true << false;
    }

    void inProcessStartConnectsAndExitsCleanly()
    {
        QFETCH(bool, tray);
        QFETCH(bool, defaultPort);
        QStringList arguments { QStringLiteral("--inproc") };
        if (!defaultPort)
            arguments << QStringLiteral("--port=%1").arg(freeTcpPort());
        if (tray)
            arguments << QStringLiteral("--tray");
        QProcess process;
        start(process, arguments);
        QByteArray log;
        QVERIFY2(
            waitForLog(process, log, "MainWindow::coreConnected / connected to", 60000), log.constData());
        if (defaultPort) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, 1024);
            QVERIFY(probe.waitForConnected(10000));
        }
        stop(process, log);
        QVERIFY2(log.contains("MainWindow::~MainWindow"), log.constData());
        QVERIFY2(log.contains("main / exit done, goodbye."), log.constData());
        QVERIFY2(!log.contains("ripping the guts out"), log.constData());
        // Every diagnostic line: local time, a bar, the text.
        const QRegularExpression line(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d \\| main / exit done, goodbye\\.$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(QString::fromLocal8Bit(log)).hasMatch(), log.constData());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        QFile settings(m_home.filePath(QStringLiteral("data/Nortavex/Zandor 6/clientSettings.json")));
        if (tray) {
            QVERIFY(settings.open(QIODevice::ReadOnly));
            QCOMPARE(QJsonDocument::fromJson(settings.readAll())
                         .object()
                         .value(QStringLiteral("useTray"))
                         .toBool(),
                true);
            settings.close();
            QVERIFY(settings.remove());
        }
    }

    void secondInProcessStartIsRefused()
    {
        QProcess first;
        start(first, { QStringLiteral("--inproc"), QStringLiteral("--port=%1").arg(freeTcpPort()) });
        QByteArray firstLog;
        QVERIFY2(waitForLog(first, firstLog, "MainWindow::coreConnected / connected to", 60000),
            firstLog.constData());

        QProcess second;
        start(second, { QStringLiteral("--inproc"), QStringLiteral("--port=%1").arg(freeTcpPort()) });
        QVERIFY(second.waitForFinished(60000));
        const QByteArray secondLog = second.readAllStandardError();
        QVERIFY2(
            secondLog.contains("Zandor core already running in this environmnent."), secondLog.constData());
        QVERIFY2(
            secondLog.contains("main / message box: Could not start Zandor back-end / A Zandor back-end is "
                               "already running in this user session.\nCheck your traybar or taskbar for the "
                               "Zandor icon."),
            secondLog.constData());
        QVERIFY(!secondLog.contains("MainWindow"));
        QCOMPARE(second.exitCode(), 255); // -1 as a process status

        stop(first, firstLog);
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_Zandor6)
#include "tst_zandor6.moc"
