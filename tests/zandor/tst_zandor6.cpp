// The program itself: start with an in-process back end, connect, and leave through the exit
// sequence; a second in-process start in the same user session is refused, and so is a start on
// a port another program holds, with the reason and at once.

#include "displayfixture.h"
#include "programhome.h"
#include "shared/settings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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
#include <memory>

class tst_Zandor6 : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // A private desktop for the rows that need one, started by the first of them.
    std::unique_ptr<ZandorTest::DisplayFixture> m_display;

    QProcessEnvironment environment() const { return ZandorTest::programEnvironment(m_home); }

    // The back end's stored port, for a start that gives none or gives 0 (any free port).
    void storePort(quint16 port)
    {
        const QString data = m_home.filePath(QStringLiteral("data/Nortavex/Zandor 6"));
        QVERIFY(QDir().mkpath(data));
        Nortavex::Settings stored(
            QFileInfo(QString::fromLocal8Bit(qgetenv("ZANDOR6_PROGRAM"))).absolutePath(), data,
            QStringLiteral("testhost"), QStringLiteral("tester"), true);
        stored.setZandorComPort(port);
    }

    void start(QProcess& process, const QStringList& arguments) { start(process, arguments, environment()); }

    void start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& env)
    {
        process.setProcessEnvironment(env);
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

    // Standard output up to the line starting with `text`, read for at most 10 s.
    static QByteArray standardOutputLine(QProcess& process, const QByteArray& text)
    {
        QByteArray said;
        QDeadlineTimer deadline(10000);
        while (!said.contains(text) && !deadline.hasExpired()) {
            said += process.readAllStandardOutput();
            if (!said.contains(text) && !process.waitForReadyRead(100)
                && process.state() == QProcess::NotRunning)
                said += process.readAllStandardOutput();
        }
        return said;
    }

    static void stop(QProcess& process, QByteArray& log)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(60000);
        log += process.readAllStandardError();
        QVERIFY2(ended, log.right(3000).constData());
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
        // Any free port: the program says which.
        if (!defaultPort)
            arguments << QStringLiteral("--port=0");
        storePort(defaultPort ? 1024 : 0);
        if (tray)
            arguments << QStringLiteral("--tray");
        QProcess process;
        QByteArray log;
        // The shipped port is the same for every checkout and test run on this computer: a
        // start that finds another program on it ends at once with that reason, and is tried
        // again while the other's run may last.
        QDeadlineTimer deadline(120000);
        for (;;) {
            log.clear();
            start(process, arguments);
            if (waitForLog(process, log, "MainWindow::coreConnected / connected to", 60000))
                break;
            process.waitForFinished(10000);
            log += process.readAllStandardError();
            QVERIFY2(defaultPort && log.contains("Port 1024 on 127.0.0.1 is in use by another program")
                    && !deadline.hasExpired(),
                log.constData());
        }
        const QByteArray said = standardOutputLine(process, "main / the back end listens on port ");
        if (defaultPort) {
            QVERIFY2(said.contains("main / the back end listens on port 1024\n"), said.constData());
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, 1024);
            QVERIFY(probe.waitForConnected(10000));
        } else {
            QVERIFY2(said.contains("main / the back end listens on port "), said.constData());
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
        storePort(0);
        QProcess first;
        start(first, { QStringLiteral("--inproc"), QStringLiteral("--port=0") });
        QByteArray firstLog;
        QVERIFY2(waitForLog(first, firstLog, "MainWindow::coreConnected / connected to", 60000),
            firstLog.constData());

        QProcess second;
        start(second, { QStringLiteral("--inproc"), QStringLiteral("--port=0") });
        const bool ended = second.waitForFinished(60000);
        const QByteArray secondLog = second.readAllStandardError();
        QVERIFY2(ended, secondLog.constData());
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

    // Another program holds the port: the program says so in one line, naming the port and the
    // address it asked for, and ends with a failure at once offscreen, where nobody could answer
    // a box, even without the test switch that keeps boxes away.
    void portHeldByAnotherProgramEndsTheStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("testSwitch"); // ZANDOR6_NO_MESSAGE_BOXES
        QTest::addColumn<bool>("nullInput");
        QTest::addColumn<QString>("address");
        const QStringList inproc { QStringLiteral("--inproc") };
        QTest::newRow("offscreen, the test switch") << inproc << true << false << "127.0.0.1";
        QTest::newRow("offscreen") << inproc << false << false << "127.0.0.1";
        QTest::newRow("offscreen, in the tray")
            << (inproc + QStringList { QStringLiteral("--tray") }) << false << false << "127.0.0.1";
        QTest::newRow("offscreen, input from /dev/null") << inproc << false << true << "127.0.0.1";
        // A password of the user's own: the back end listens on every address.
        QTest::newRow("every address") << (inproc + QStringList { QStringLiteral("--password=own-choice") })
                                       << false << false << "0.0.0.0";
    }

    void portHeldByAnotherProgramEndsTheStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, testSwitch);
        QFETCH(bool, nullInput);
        QFETCH(QString, address);
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        QProcessEnvironment env = environment();
        if (!testSwitch)
            env.remove(QStringLiteral("ZANDOR6_NO_MESSAGE_BOXES"));
        QProcess process;
        if (nullInput)
            process.setStandardInputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        start(process, arguments << QStringLiteral("--port=%1").arg(other.serverPort()), env);
        // The engine's own start comes first, slow on a loaded machine; no answer is waited for.
        const bool ended = process.waitForFinished(60000);
        const QByteArray log = process.readAllStandardError();
        QVERIFY2(ended, log.constData());
        qInfo().noquote() << QStringLiteral("ended %1 ms after the start").arg(clock.elapsed());
        const QString line
            = QStringLiteral("main / message box: Could not start Zandor back-end / Port %1 on %2 is "
                             "in use by another program: the Zandor back-end cannot listen on it.\n")
                  .arg(other.serverPort())
                  .arg(address);
        QVERIFY2(QString::fromLocal8Bit(log).contains(line), log.constData());
        QVERIFY2(!log.contains("already running"), log.constData());
        QVERIFY2(!log.contains("MainWindow"), log.constData());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 255); // -1 as a process status
        // Nothing was taken from the other program.
        QVERIFY(other.isListening());
    }

    // On a desktop, with a user to answer, the box names the real reason and waits for the
    // answer, then the start ends with a failure; where nobody could answer (in the tray, with
    // standard input closed) the start ends at once with the same words in the log.
    void portHeldByAnotherProgramOnADesktop_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("input"); // "pipe", "null" or "closed"
        QTest::addColumn<bool>("box");
        QTest::newRow("a user at the desktop") << QStringList() << "pipe" << true;
        // As a desktop's launcher starts it.
        QTest::newRow("a user at the desktop, input from /dev/null") << QStringList() << "null" << true;
        QTest::newRow("in the tray") << QStringList { QStringLiteral("--tray") } << "pipe" << false;
        QTest::newRow("standard input closed") << QStringList() << "closed" << false;
    }

    void portHeldByAnotherProgramOnADesktop()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, input);
        QFETCH(bool, box);
        if (!m_display) {
            m_display = std::make_unique<ZandorTest::DisplayFixture>();
            QString error;
            QVERIFY2(m_display->start(&error), qPrintable(error));
        }
        // As on an installation whose password was never chosen: a password an earlier start
        // gave is kept by the back end, and would open it to every address.
        QFile::remove(m_home.filePath(QStringLiteral("data/Nortavex/Zandor 6/settings.json")));
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        // The display's environment leaves leak reports off: Qt's X11 platform keeps objects
        // to the exit, which the offscreen rows above do not.
        QProcessEnvironment env = ZandorTest::programEnvironment(m_home, m_display->environment());
        env.remove(QStringLiteral("ZANDOR6_NO_MESSAGE_BOXES"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        arguments
            = QStringList { QStringLiteral("--inproc"), QStringLiteral("--port=%1").arg(other.serverPort()) }
            + arguments;
        QProcess process;
        if (input == QLatin1String("null"))
            process.setStandardInputFile(QProcess::nullDevice());
        if (input == QLatin1String("closed")) {
            // The shell becomes the program, its standard input closed first.
            process.setProcessEnvironment(env);
            process.start(QStringLiteral("/bin/sh"),
                QStringList { QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 0<&-"),
                    QString::fromLocal8Bit(qgetenv("ZANDOR6_PROGRAM")) }
                    + arguments);
            QVERIFY(process.waitForStarted(10000));
        } else {
            start(process, arguments, env);
        }
        QByteArray log;
        QVERIFY2(waitForLog(process, log, "main / message box: ", 60000), log.constData());
        const QString title = QStringLiteral("Could not start Zandor back-end");
        QVERIFY2(QString::fromLocal8Bit(log).contains(QStringLiteral("main / message box: ") + title
                     + QStringLiteral(" / Port %1 on 127.0.0.1 is in use by another program")
                           .arg(other.serverPort())),
            log.constData());
        if (box) {
            // The box shows on the display, and the program waits for its answer.
            QString window;
            QDeadlineTimer deadline(30000);
            while (window.isEmpty() && !deadline.hasExpired() && process.state() == QProcess::Running) {
                window = m_display
                             ->run(QStringLiteral("xdotool"),
                                 { QStringLiteral("search"), QStringLiteral("--name"),
                                     QLatin1Char('^') + title + QLatin1Char('$') })
                             .section(QLatin1Char('\n'), 0, 0)
                             .trimmed();
                if (window.isEmpty())
                    process.waitForFinished(200);
            }
            log += process.readAllStandardError();
            QVERIFY2(!window.isEmpty(), log.constData());
            QCOMPARE(process.state(), QProcess::Running);
            int code = -1;
            m_display->run(QStringLiteral("xdotool"),
                { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                    QStringLiteral("Return") },
                &code);
            QCOMPARE(code, 0);
        }
        // Reading the log may already have seen the end, after which waitForFinished says false.
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(30000);
        log += process.readAllStandardError();
        QVERIFY2(ended, log.constData());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 255); // -1 as a process status
        QVERIFY(other.isListening());
    }
};

QTEST_GUILESS_MAIN(tst_Zandor6)
#include "tst_zandor6.moc"
