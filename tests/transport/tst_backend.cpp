#include "heldport.h"
#include "shared/backend.h"
#include "shared/backendcertificate.h"
#include "shared/corecommunications.h"
#include "shared/engineserver.h"
#include "shared/messagedispatch.h"
#include "shared/settings.h"
#include "shared/wireprotocol.h"
#include "shared/zandorconnection.h"
#include "shared/zandordetection.h"
#include "tcprelay.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>
#include <memory>
#include <stdexcept>

using namespace Nortavex;

class tst_Backend : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    QTemporaryDir m_home;

    std::unique_ptr<Settings> makeSettings(const QString& password = QString(), bool secure = false)
    {
        auto settings = std::make_unique<Settings>(m_home.filePath(QStringLiteral("app")),
            m_home.filePath(QStringLiteral("data")), QStringLiteral("testhost"), QStringLiteral("tester"),
            true);
        // The store persists between tests: always set the password in force.
        settings->setZandorComPassword(password.isEmpty()
                ? Settings::defaultComPassword(m_home.filePath(QStringLiteral("app")))
                : password);
        settings->setZandorComPort(0);
        settings->setZandorComSecure(secure);
        return settings;
    }

    static ZandorConnection* makeClient(QObject* parent)
    {
        auto* client = new ZandorConnection(
            QString(), QStringLiteral("fe"), QString(), QString(), QStringLiteral("6.0.0.94"), parent);
        for (const char* topic : { "core.", "lua.", "zdl.", "plugin.", "dm.", "kv." })
            client->addTopic(QString::fromLatin1(topic));
        return client;
    }

private slots:
    void initTestCase()
    {
        // The lock lives in the runtime directory: keep it away from the user's real one.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("data"))));
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("app"))));
        ZandorDetection::Config config;
        config.bindAddress = QHostAddress::LocalHost;
        config.target = QHostAddress::LocalHost;
        config.requestPort = ZandorTest::heldUdpPort();
        config.announcePort = ZandorTest::heldUdpPort();
        ZandorDetection::setConfig(config);
        Wire::Timing timing;
        timing.reconnectIntervalMs = 50;
        Wire::setTiming(timing);
    }

    void secondBackendOfTheSameUserThrows()
    {
        auto settings = makeSettings();
        {
            Backend first(*settings);
            QVERIFY(QFileInfo::exists(Backend::lockFilePath(QStringLiteral("tester"))));
            QVERIFY(Backend::lockFilePath(QStringLiteral("tester")).startsWith(m_runtime.path()));
            auto other = makeSettings();
            bool threw = false;
            try {
                Backend second(*other);
            } catch (const std::runtime_error&) {
                threw = true;
            }
            QVERIFY(threw);
        }
        // Once the first is gone, a new one may start.
        Backend again(*settings);
        QVERIFY(!again.id().isEmpty());
    }

    void listensOnLoopbackOnlyWithTheDefaultPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("loopbackOnly");
        QTest::newRow("default") << QString() << true;
        QTest::newRow("own password") << QStringLiteral("a-better-one") << false;
    }

    void listensOnLoopbackOnlyWithTheDefaultPassword()
    {
        QFETCH(QString, password);
        QFETCH(bool, loopbackOnly);
        auto settings = makeSettings(password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QCOMPARE(backend.port(), port);
        QCOMPARE(backend.server()->serverAddress() == QHostAddress(QHostAddress::LocalHost), loopbackOnly);
    }

    void passwordChangeAppliesToNewLoginsAndTheListenAddress()
    {
        auto settings = makeSettings(); // the shipped password: this computer only
        std::unique_ptr<Backend> backend;
        quint16 port = 0;
        // Another program may take the port while the back end moves to every address: it then
        // stays on this computer (below), and the change is tried again with another port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            settings->setZandorComPassword(QString());
            backend = std::make_unique<Backend>(*settings);
            port = backend->init();
            QVERIFY(port != 0);
            QCOMPARE(backend->server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
            settings->setZandorComPassword(QStringLiteral("changed-now"));
            if (backend->server()->serverAddress() == QHostAddress(QHostAddress::Any))
                break;
            QCOMPARE(backend->server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        }
        QCOMPARE(backend->server()->serverAddress(), QHostAddress(QHostAddress::Any));
        QCOMPARE(backend->port(), port);
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        client->connectToServer(false, { QStringLiteral("127.0.0.1") }, port, QStringLiteral("changed-now"));
        QVERIFY(connected.wait());
    }

    // Every address cannot be had on the port (another program listens on one of them): the back
    // end stays on this computer, where the front ends reach it, rather than listening nowhere.
    void listenAddressThatCannotBeHadKeepsTheOldOne()
    {
        auto settings = makeSettings();
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        // Held by another program on another loopback address: every address cannot be had. A
        // program that holds it already serves the test as well.
        QTcpServer other;
        QVERIFY2(other.listen(QHostAddress(QStringLiteral("127.0.0.2")), port)
                || other.serverError() == QAbstractSocket::AddressInUseError,
            qPrintable(other.errorString()));
        settings->setZandorComPassword(QStringLiteral("changed-now"));
        QVERIFY(backend.server()->isListening());
        QCOMPARE(backend.server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(backend.port(), port);
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        client->connectToServer(false, { QStringLiteral("127.0.0.1") }, port, QStringLiteral("changed-now"));
        QVERIFY(connected.wait());
    }

    void frontEndLogsInWithTheRightPasswordOnly_data()
    {
        QTest::addColumn<bool>("right");
        QTest::newRow("right") << true;
        QTest::newRow("wrong") << false;
    }

    void frontEndLogsInWithTheRightPasswordOnly()
    {
        QFETCH(bool, right);
        auto settings = makeSettings(QStringLiteral("front-door"));
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy failed(client, &ZandorConnection::connectionFailed);
        client->connectToServer(false, { QStringLiteral("localhost") }, port,
            right ? QStringLiteral("front-door") : QStringLiteral("back-door"));
        if (right) {
            QVERIFY(connected.wait());
            QCOMPARE(client->remoteId(), backend.id());
            QCOMPARE(client->remoteFriendlyId(), QStringLiteral("testhost"));
            QTRY_COMPARE(backend.server()->authenticatedCount(), 1);
        } else {
            QVERIFY(failed.wait());
            QCOMPARE(backend.server()->authenticatedCount(), 0);
        }
    }

    void discoveryFindsTheBackEnd()
    {
        auto settings = makeSettings();
        ZandorDetection detection;
        QSignalSpy found(&detection, &ZandorDetection::found);
        QSignalSpy removed(&detection, &ZandorDetection::removed);
        QString id;
        {
            Backend backend(*settings);
            id = backend.id();
            const quint16 port = backend.init();
            QVERIFY(port != 0);
            found.clear();
            detection.request();
            QTRY_VERIFY(!found.isEmpty());
            const QList<QVariant> args = found.last();
            QCOMPARE(args.at(0).toString(), QStringLiteral("ZANDOR6"));
            QCOMPARE(args.at(1).toString(), id);
            QCOMPARE(args.at(3).toBool(), false);
            QCOMPARE(args.at(4).toInt(), int(port));
            QCOMPARE(args.at(5).toStringList().first(), QStringLiteral("127.0.0.1"));
        }
        QVERIFY(removed.wait());
        QCOMPARE(removed.first().first().toString(), id);
    }

    void secureBackEndMakesItsKeyAndServesTls()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library on this computer");
        auto settings = makeSettings(QStringLiteral("tls-pass"), true);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QVERIFY(backend.server()->isSecure());
        const QDir dir(settings->certificatePath());
        for (const QString& name :
            { BackendCertificate::keyFileName(), BackendCertificate::certificateFileName() }) {
            QFileInfo info(dir.filePath(name));
            QVERIFY2(info.exists(), qPrintable(name));
            const QFile::Permissions others = QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
            QCOMPARE(info.permissions() & others, QFile::Permissions());
            QVERIFY(info.permissions() & QFile::ReadOwner);
        }
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        client->connectToServer(true, { QStringLiteral("127.0.0.1") }, port, QStringLiteral("tls-pass"));
        QVERIFY(connected.wait(10000));
    }

    void quitEndsTheEngineThread()
    {
        // The back end on a thread of its own, as the in-process front end runs it.
        class EngineThread : public QThread
        {
        public:
            QString app, data;
            QAtomicInteger<int> port { -1 };
            QAtomicPointer<Backend> backend;
            void run() override
            {
                Settings settings(app, data, QStringLiteral("testhost"), QStringLiteral("tester"), true);
                settings.setZandorComPort(0);
                Backend instance(settings);
                backend = &instance;
                port = instance.init();
                exec();
                backend = nullptr;
            }
        } thread;
        thread.app = m_home.filePath(QStringLiteral("app"));
        thread.data = m_home.filePath(QStringLiteral("data"));
        thread.start();
        QTRY_VERIFY(thread.port.loadAcquire() != -1);
        QVERIFY(thread.port.loadAcquire() > 0);
        QVERIFY(QMetaObject::invokeMethod(thread.backend.loadAcquire(), "quit", Qt::QueuedConnection));
        QVERIFY(thread.wait(20000));
        QVERIFY(thread.backend.loadAcquire() == nullptr);
    }

    void engineAnswersTheRequesterAndNotifiesEveryFrontEnd()
    {
        // Two front ends wired as a front end wires itself: connection -> dispatch -> channel -> connection.
        auto settings = makeSettings(QStringLiteral("two-fronts"));
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        QObject owner;
        struct FrontEnd {
            ZandorConnection* connection;
            MessageDispatch* dispatch;
            CoreCommunications* core;
        };
        QList<FrontEnd> frontEnds;
        for (int i = 0; i < 2; ++i) {
            FrontEnd fe { makeClient(&owner), new MessageDispatch, new CoreCommunications(&owner) };
            fe.dispatch->setParent(&owner);
            connect(fe.connection, &ZandorConnection::incoming, fe.dispatch, &MessageDispatch::incoming);
            connect(fe.dispatch, &MessageDispatch::coreMessage, fe.core, &CoreCommunications::incoming);
            connect(fe.core, &CoreCommunications::outgoing, fe.connection, &ZandorConnection::outgoing);
            QSignalSpy up(fe.connection, &ZandorConnection::connectedToServer);
            fe.connection->connectToServer(
                false, { QStringLiteral("127.0.0.1") }, port, QStringLiteral("two-fronts"));
            QVERIFY(up.wait());
            frontEnds.append(fe);
        }
        QSignalSpy firstSettings(frontEnds[0].core, &CoreCommunications::settings);
        QSignalSpy secondSettings(frontEnds[1].core, &CoreCommunications::settings);
        QSignalSpy firstAnnounce(frontEnds[0].core, &CoreCommunications::frontEndAnnounce);
        QSignalSpy secondAnnounce(frontEnds[1].core, &CoreCommunications::frontEndAnnounce);
        QVERIFY(frontEnds[0].core->settingsRequest());
        QVERIFY(frontEnds[0].core->announceRequest(QStringLiteral("hostA"), QStringLiteral("userA")));
        QTRY_COMPARE(secondAnnounce.size(), 1);
        QTRY_COMPARE(firstAnnounce.size(), 1);
        QCOMPARE(secondAnnounce.first().at(0).toString(), QStringLiteral("hostA"));
        // The answer went to the asking front end only; the stream is ordered, so it is already here.
        QCOMPARE(firstSettings.size(), 1);
        QCOMPARE(secondSettings.size(), 0);
        QVERIFY(firstSettings.first().first().toMap().contains(QStringLiteral("zandorComPort")));
    }

    void wholeSessionKeepsThePasswordOffTheWire()
    {
        const QString password = QStringLiteral("never-on-the-wire");
        auto settings = makeSettings(password);
        Backend backend(*settings);
        const quint16 port = backend.init();
        QVERIFY(port != 0);
        TcpRelay relay(port);
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        auto* dispatch = new MessageDispatch;
        dispatch->setParent(&owner);
        auto* core = new CoreCommunications(&owner);
        connect(client, &ZandorConnection::incoming, dispatch, &MessageDispatch::incoming);
        connect(dispatch, &MessageDispatch::coreMessage, core, &CoreCommunications::incoming);
        connect(core, &CoreCommunications::outgoing, client, &ZandorConnection::outgoing);
        QSignalSpy up(client, &ZandorConnection::connectedToServer);
        QSignalSpy answer(core, &CoreCommunications::settings);
        client->connectToServer(false, { QStringLiteral("127.0.0.1") }, relay.port(), password);
        QVERIFY(up.wait());
        QVERIFY(core->settingsRequest());
        QVERIFY(answer.wait());
        const QByteArray wire = relay.all();
        QVERIFY(!wire.contains(password.toUtf8()));
        QByteArray utf16be;
        for (QChar c : password)
            utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        QVERIFY(!wire.contains(utf16be));
    }
};

QTEST_MAIN(tst_Backend)
#include "tst_backend.moc"
