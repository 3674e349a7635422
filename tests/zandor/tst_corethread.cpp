#include "corethread.h"
#include "localdiscovery.h"
#include "wirepeer.h"

#include "shared/settings.h"

#include <QJsonDocument>
#include <QJsonObject>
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

    static QStringList storedKeys(const QString& dataDir)
    {
        QFile file(QDir(dataDir).filePath(Nortavex::Settings::storeFileName()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().keys();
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
        // Port 0 given and stored: any free one, so that no other program can take it before the
        // back end listens.
        {
            Nortavex::Settings stored(m_dir.filePath(QStringLiteral("app")),
                m_dir.filePath(QStringLiteral("data/tester")), QStringLiteral("testhost"),
                QStringLiteral("tester"), true);
            stored.setZandorComPort(0);
        }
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

    // A password or port the user chose in the settings is what a start without them uses; one
    // the start gives replaces it, and is what the next start finds.
    void startKeepsTheChosenPasswordAndPort_data()
    {
        QTest::addColumn<QString>("stored"); // empty: never chosen
        QTest::addColumn<bool>("portStored");
        QTest::addColumn<QString>("given"); // empty: not given
        QTest::addColumn<bool>("portGiven");
        QTest::addColumn<QString>("expected"); // "shipped": the installation's default

        const QString chosen = QStringLiteral("chosen secret");
        const QString other = QStringLiteral("given secret");
        const QString none;
        QTest::newRow("chosen, nothing given") << chosen << true << none << false << chosen;
        QTest::newRow("chosen password, port given") << chosen << false << none << true << chosen;
        QTest::newRow("chosen, both given") << chosen << true << other << true << other;
        QTest::newRow("never chosen, nothing given")
            << none << true << none << false << QStringLiteral("shipped");
        QTest::newRow("never chosen, password given") << none << true << other << true << other;
    }

    void startKeepsTheChosenPasswordAndPort()
    {
        QFETCH(QString, stored);
        QFETCH(bool, portStored);
        QFETCH(QString, given);
        QFETCH(bool, portGiven);
        QFETCH(QString, expected);
        const QString appDir = m_dir.filePath(QStringLiteral("app"));
        const QString user
            = QStringLiteral("chooser%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
        const QString dataDir = m_dir.filePath(QStringLiteral("data/") + user);
        if (expected == QLatin1String("shipped"))
            expected = Nortavex::Settings::defaultComPassword(appDir);
        quint16 storedPort = 0;
        quint16 givenPort = 0;
        quint16 expectedPort = 0;
        std::unique_ptr<CoreThread> thread;
        // Another program may take a chosen port before the back end listens on it: the back end
        // then tells so, and the row is tried again with other ports.
        for (int attempt = 0; attempt < 5; ++attempt) {
            storedPort = freeTcpPort();
            givenPort = freeTcpPort();
            {
                Nortavex::Settings settings(appDir, dataDir, QStringLiteral("testhost"), user, true);
                if (!stored.isEmpty())
                    settings.setZandorComPassword(stored);
                if (portStored)
                    settings.setZandorComPort(storedPort);
            }
            expectedPort = portGiven ? givenPort : storedPort;
            thread.reset(new CoreThread(
                appDir, dataDir, QStringLiteral("testhost"), user, given, portGiven ? givenPort : 0, false));
            thread->start();
            if (thread->waitForPort() != 0 || thread->failure() != CoreThread::Failure::PortInUse)
                break;
            QVERIFY(thread->wait(30000));
        }
        QCOMPARE(thread->waitForPort(), expectedPort);
        QCOMPARE(thread->password(), expected);
        // The back end takes that password and no other.
        ZandorTest::WirePeer right;
        QVERIFY(right.open(expectedPort));
        QCOMPARE(right.login(expected), int(Nortavex::Wire::Welcome));
        ZandorTest::WirePeer wrong;
        QVERIFY(wrong.open(expectedPort));
        QCOMPARE(wrong.login(expected + QStringLiteral("x")), int(Nortavex::Wire::Refused));
        thread->stopBackend();
        QVERIFY(thread->wait(30000));

        Nortavex::Settings after(appDir, dataDir, QStringLiteral("testhost"), user, true);
        QCOMPARE(after.zandorComPassword(), expected);
        QCOMPARE(after.zandorComPort(), expectedPort);
        // A password never chosen is not written down: the installation's default stays in force
        // should it change.
        if (stored.isEmpty() && given.isEmpty())
            QVERIFY(!storedKeys(dataDir).contains(QStringLiteral("zandorComPassword")));
    }

    // A second start of the same user is refused, and leaves the running back end's stored
    // password and port as they were.
    void refusedStartWritesNothing()
    {
        const QString appDir = m_dir.filePath(QStringLiteral("app"));
        const QString dataDir = m_dir.filePath(QStringLiteral("data/refused"));
        const quint16 port = freeTcpPort();
        {
            Nortavex::Settings settings(
                appDir, dataDir, QStringLiteral("testhost"), QStringLiteral("refused"), true);
            settings.setZandorComPassword(QStringLiteral("chosen secret"));
            settings.setZandorComPort(port);
        }
        std::unique_ptr<CoreThread> first(new CoreThread(
            appDir, dataDir, QStringLiteral("testhost"), QStringLiteral("refused"), QString(), 0, false));
        first->start();
        QCOMPARE(first->waitForPort(), port);

        std::unique_ptr<CoreThread> second(new CoreThread(appDir, dataDir, QStringLiteral("testhost"),
            QStringLiteral("refused"), QStringLiteral("other secret"), freeTcpPort(), false));
        QTest::ignoreMessage(QtDebugMsg, "Zandor core already running in this environmnent.");
        second->start();
        QCOMPARE(second->waitForPort(), quint16(0));
        QVERIFY(second->wait(30000));
        first->stopBackend();
        QVERIFY(first->wait(30000));

        Nortavex::Settings after(
            appDir, dataDir, QStringLiteral("testhost"), QStringLiteral("refused"), true);
        QCOMPARE(after.zandorComPassword(), QStringLiteral("chosen secret"));
        QCOMPARE(after.zandorComPort(), port);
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
            m_dir.filePath(QStringLiteral("data/other-%1").arg(QTest::currentDataTag())),
            QStringLiteral("testhost"), QStringLiteral("other"), password, blocker.serverPort(), false));
        thread->start();
        QCOMPARE(thread->waitForPort(), quint16(0));
        QCOMPARE(thread->failure(), CoreThread::Failure::PortInUse);
        QCOMPARE(thread->listenAddress(), address);
        QCOMPARE(thread->listenPort(), blocker.serverPort());
        QVERIFY(thread->wait(30000));
        thread->stopBackend();
    }
};

QTEST_GUILESS_MAIN(tst_CoreThread)
#include "tst_corethread.moc"
