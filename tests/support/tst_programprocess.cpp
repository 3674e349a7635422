// The fixture that starts the program itself: the port it hands on is the program's from the
// moment the test learns it, a start that cannot listen ends with the program's own words long
// before its bound, and every wait stops once the program has ended.
#include "programprocess.h"
#include "shared/wireprotocol.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

using ZandorTest::Program;
using ZandorTest::ProgramPeer;

class tst_ProgramProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral(ZANDOR6_PROGRAM))); }

    // Another program tries to take the port the moment the test learns it, as any program on a
    // busy machine may: the program listens there already, and a front end logs in.
    void portIsTheProgramsOnceKnown()
    {
        Program program;
        QVERIFY2(program.start(0), program.failure().constData());
        QVERIFY(program.port != 0);
        QTcpServer other;
        QVERIFY2(!other.listen(QHostAddress::LocalHost, program.port), program.failure().constData());
        ProgramPeer peer;
        QVERIFY2(peer.open(program.port), program.failure().constData());
        QCOMPARE(peer.login(20000), int(Nortavex::Wire::Welcome));
    }

    // The port the test names is held by another program: the start gives up as soon as the
    // program has ended, and says what the program said.
    void takenPortEndsTheStartWithTheProgramsReason()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        Program program;
        QElapsedTimer clock;
        clock.start();
        const int boundMs = 60000;
        QVERIFY(!program.start(0, other.serverPort(), boundMs));
        QVERIFY2(clock.elapsed() < boundMs, program.failure().constData());
        QCOMPARE(program.process.state(), QProcess::NotRunning);
        const QByteArray failure = program.failure();
        QVERIFY2(failure.contains("ended with status 255"), failure.constData());
        // The program's password is the user's own: it listens on every address.
        QVERIFY2(failure.contains(QStringLiteral("Port %1 on 0.0.0.0 is in use by another program")
                                      .arg(other.serverPort())
                                      .toLocal8Bit()),
            failure.constData());
        QCOMPARE(program.port, quint16(0));
    }

    // The program is gone: a wait on it, a login already under way and a new connection each end
    // at once instead of at their bounds.
    void waitsEndWhenTheProgramHasEnded()
    {
        Program program;
        QVERIFY2(program.start(0), program.failure().constData());
        ProgramPeer peer;
        QVERIFY2(peer.open(program.port), program.failure().constData());
        QCOMPARE(::kill(pid_t(program.process.processId()), SIGKILL), 0);
        const int boundMs = 60000;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!program.waitFor([] { return false; }, boundMs));
        QVERIFY(program.waitForExit(boundMs));
        QVERIFY(program.failure().contains("crashed or was killed"));
        // Whatever the greeting had reached, the connection is closed by now.
        QCOMPARE(peer.login(boundMs), 0);
        ProgramPeer late;
        QVERIFY(!late.open(program.port, boundMs));
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(tst_ProgramProcess)
#include "tst_programprocess.moc"
