#include "corethread.h"
#include "localdiscovery.h"

#include <QTcpServer>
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

    static quint16 freeTcpPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::Any, 0);
        return probe.serverPort();
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
        useLocalDiscovery();
    }

    void publishesThePortAndEndsOnStop()
    {
        const quint16 port = freeTcpPort();
        std::unique_ptr<CoreThread> thread(makeThread(port));
        // Nothing runs yet: a stop request is ignored.
        thread->stopBackend();
        thread->start();
        QCOMPARE(thread->waitForPort(), port);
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
        std::unique_ptr<CoreThread> first(makeThread(freeTcpPort()));
        first->start();
        QVERIFY(first->waitForPort() != 0);

        std::unique_ptr<CoreThread> second(makeThread(freeTcpPort()));
        QTest::ignoreMessage(QtDebugMsg, "Zandor core already running in this environmnent.");
        second->start();
        QCOMPARE(second->waitForPort(), quint16(0));
        QVERIFY(second->wait(30000));

        first->stopBackend();
        QVERIFY(first->wait(30000));
    }

    void failedInitEndsTheThreadWithoutAnEventLoop()
    {
        // The port is taken: the back end cannot listen, init() gives 0.
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::Any, 0));
        std::unique_ptr<CoreThread> thread(makeThread(blocker.serverPort(), QStringLiteral("other")));
        thread->start();
        QCOMPARE(thread->waitForPort(), quint16(0));
        QVERIFY(thread->wait(30000));
        thread->stopBackend();
    }
};

QTEST_GUILESS_MAIN(tst_CoreThread)
#include "tst_corethread.moc"
