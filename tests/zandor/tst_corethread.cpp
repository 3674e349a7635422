#include "corethread.h"
#include "localdiscovery.h"
#include "shared/settings.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

class tst_CoreThread : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    CoreThread* makeThread(quint16 port, const QString& user = QStringLiteral("tester"))
    {
        return new CoreThread(m_dir.filePath(QStringLiteral("app")),
            m_dir.filePath(QStringLiteral("data/") + user), QStringLiteral("testhost"), user,
            QStringLiteral("pw"), port, false);
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
        useLocalDiscovery();
    }

    void publishesThePortAndEndsOnStop()
    {
        // Port 0: any free one, so that no other program can take it before the back end listens.
        std::unique_ptr<CoreThread> thread(makeThread(0));
        // Nothing runs yet: a stop request is ignored.
        thread->stopBackend();
        thread->start();
        const quint16 port = thread->waitForPort();
        QVERIFY(port != 0);
        QCOMPARE(thread->failure(), CoreThread::Failure::None);
        // The port published is the one the back end listens on.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(probe.waitForConnected(10000));
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("data/tester"))).exists());
        // Still running its event loop until asked.
        QVERIFY(!thread->wait(50));
        thread->stopBackend();
        QVERIFY(thread->wait(30000));
        // The back end is gone: nothing is posted any more.
        thread->stopBackend();
    }

    void secondBackEndOfTheSameUserPublishesZero()
    {
        {
            // Any free port, whether the start's or the stored one is in force.
            Nortavex::Settings stored(m_dir.filePath(QStringLiteral("app")),
                m_dir.filePath(QStringLiteral("data/tester")), QStringLiteral("testhost"),
                QStringLiteral("tester"), true);
            stored.setZandorComPort(0);
        }
        std::unique_ptr<CoreThread> first(makeThread(0));
        first->start();
        QVERIFY(first->waitForPort() != 0);

        std::unique_ptr<CoreThread> second(makeThread(0));
        QTest::ignoreMessage(QtDebugMsg, "Zandor core already running in this environmnent.");
        second->start();
        QCOMPARE(second->waitForPort(), quint16(0));
        QCOMPARE(second->failure(), CoreThread::Failure::AlreadyRunning);
        QVERIFY(second->wait(30000));

        first->stopBackend();
        QVERIFY(first->wait(30000));
    }

    // The port is taken: the back end cannot listen, init() gives 0, and the thread tells why,
    // with the address the back end asked for.
    void failedInitEndsTheThreadWithoutAnEventLoop_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        QTest::newRow("the user's own password: every address") << "pw"
                                                                << "0.0.0.0";
        QTest::newRow("the shipped password: this computer only") << ""
                                                                  << "127.0.0.1";
    }

    void failedInitEndsTheThreadWithoutAnEventLoop()
    {
        QFETCH(QString, password);
        QFETCH(QString, address);
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::Any, 0));
        std::unique_ptr<CoreThread> thread(new CoreThread(m_dir.filePath(QStringLiteral("app")),
            m_dir.filePath(QStringLiteral("data/other")), QStringLiteral("testhost"), QStringLiteral("other"),
            password, blocker.serverPort(), false));
        thread->start();
        QCOMPARE(thread->waitForPort(), quint16(0));
        QCOMPARE(thread->failure(), CoreThread::Failure::PortInUse);
        QCOMPARE(thread->listenAddress(), address);
        QVERIFY(thread->wait(30000));
        thread->stopBackend();
    }
};

QTEST_GUILESS_MAIN(tst_CoreThread)
#include "tst_corethread.moc"
