/*
 * Runs a real ZandorConnection against an EngineServer in the same process, over loopback, and
 * judges it by its signals and by what the server and the echo service recorded. A message goes
 * from the client's outgoing() to the server, through the hub to EchoService, and comes back as
 * the client's incoming signal; some tests put a relay or a TLS endpoint in between to cut or
 * inspect the traffic. Client and server share one thread, so nothing moves until a wait runs the
 * event loop. The spies are attached before connectToServer(), so that no early signal is missed.
 */
#include "echoservice.h"
#include "heldport.h"
#include "tcprelay.h"

#include "shared/backendcertificate.h"
#include "shared/engineserver.h"
#include "shared/wireprotocol.h"
#include "shared/zandorconnection.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace Nortavex;

namespace
{
// Given to both server and client; the interceptor test also searches the decrypted traffic for
// these bytes, so the text must be one that cannot turn up there by chance.
const QString Password = QStringLiteral("pw-for-tests");
}

// Someone in the middle with a certificate of its own: ends the front end's TLS, opens its own
// TLS to the back end and passes the decrypted bytes along.
class TlsInterceptor : public QTcpServer
{
public:
    // Port 0 lets the system pick a free port, which the test reads back with serverPort().
    // `target` is the back end's port on this computer.
    TlsInterceptor(const QSslCertificate& certificate, const QSslKey& key, quint16 target)
        : m_certificate(certificate)
        , m_key(key)
        , m_target(target)
    {
        listen(QHostAddress::LocalHost, 0);
    }
    // Decrypted bytes of both directions in order of arrival, with no mark of who sent them.
    QByteArray seen;

protected:
    // Overridden to get the raw descriptor: the default would wrap it in a plain QTcpSocket, which
    // cannot do TLS.
    void incomingConnection(qintptr descriptor) override
    {
        // Both sockets are children of the interceptor and live until it is destroyed.
        auto* down = new QSslSocket(this);
        down->setSocketDescriptor(descriptor);
        down->setLocalCertificate(m_certificate);
        down->setPrivateKey(m_key);
        auto* up = new QSslSocket(this);
        // Without this, a certificate that the system's authorities do not vouch for would end the
        // handshake with the back end. The call has to come from within the sslErrors signal,
        // hence a direct lambda.
        connect(up, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), up,
            [up] { up->ignoreSslErrors(); });
        // readyRead of a QSslSocket announces decrypted bytes. Should the front end's side be
        // ready first, `up` queues what is written to it until its own handshake is done, so
        // nothing is lost.
        connect(down, &QSslSocket::readyRead, this, [this, down, up] {
            const QByteArray bytes = down->readAll();
            seen += bytes;
            up->write(bytes);
        });
        connect(up, &QSslSocket::readyRead, this, [this, down, up] {
            const QByteArray bytes = up->readAll();
            seen += bytes;
            down->write(bytes);
        });
        // Either end closing closes the other. The two connections do not chase each other, since
        // disconnectFromHost() does nothing on a socket that is already unconnected.
        connect(up, &QSslSocket::disconnected, down, &QSslSocket::disconnectFromHost);
        connect(down, &QSslSocket::disconnected, up, &QSslSocket::disconnectFromHost);
        // Both calls only start a handshake that the event loop carries on, and they come after
        // all handlers are connected.
        up->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_target);
        down->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
    quint16 m_target;
};

// The tests build their own servers and clients on ports of their own, so they can run alone or in
// any order; what they share is the password and the timing set in initTestCase().
class tst_ZandorConnection : public QObject
{
    Q_OBJECT

    struct Fixture {
        // The hub comes first because the service and the server are built on a reference to it;
        // members are destroyed in reverse order, so it also outlives them.
        EngineHub hub;
        EchoService service { hub };
        EngineServer server { hub };
        explicit Fixture(quint16 port = 0)
        {
            prepare();
            server.listen(QHostAddress::LocalHost, port);
        }
        // Listens on a port the test held until now.
        explicit Fixture(ZandorTest::HeldTcpPort& held)
        {
            // Password and identity are set before listening, since a client may already be
            // retrying on this port and could arrive at once.
            prepare();
            held.listen(server);
        }
        void prepare()
        {
            server.setPassword(Password);
            // "{id}" is the identity that the found() test later compares with.
            server.setIdentity(QStringLiteral("{id}"), QStringLiteral("host"), QStringLiteral("6.0.0.94"));
        }
    };

    // The client belongs to `parent`, so a test's local QObject deletes it when the test returns,
    // even after a failed check.
    static ZandorConnection* makeClient(QObject* parent)
    {
        auto* client = new ZandorConnection(
            QString(), QStringLiteral("fe"), QString(), QString(), QStringLiteral("6.0.0.94"), parent);
        // Needed for any echo: outgoing() drops messages whose topic was not registered.
        client->addTopic(QStringLiteral("test."));
        return client;
    }

private slots:
    void initTestCase()
    {
        // The waits without an argument give up after 5 s. Timeouts of 2 s let a failed attempt be
        // reported within that, and a retry every 50 ms leaves room for many attempts.
        Wire::Timing timing;
        timing.loginTimeoutMs = 2000;
        timing.connectTimeoutMs = 2000;
        timing.reconnectIntervalMs = 50;
        Wire::setTiming(timing);
    }

    void reconnectsAfterALossAndReportsEveryConnection()
    {
        QObject owner;
        // Held by pointer so that the back end can be destroyed and built again while the client
        // lives on.
        auto fixture = std::make_unique<Fixture>();
        // Read now, because the port is needed after the server is gone.
        const quint16 port = fixture->server.serverPort();
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy lost(client, &ZandorConnection::connectionLost);
        QSignalSpy failed(client, &ZandorConnection::connectionFailed);
        client->connectToServer(false, { QStringLiteral("127.0.0.1") }, port, Password);
        QVERIFY(connected.wait());

        fixture.reset(); // the back end goes away
        QVERIFY(lost.wait());
        QCOMPARE(client->currentHostAddress(), QString());
        QVERIFY(!client->isConnected());

        fixture = std::make_unique<Fixture>(port); // and comes back on the same port
        // The spy has counted from the start, so 2 means the first connection and one
        // reconnection.
        QTRY_COMPARE(connected.size(), 2);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(failed.size(), 0); // a loss is reported as a loss, not as a failure

        // The topic was added once, before the first connection; an echo now shows that it still
        // works on the second.
        QSignalSpy incoming(client, &ZandorConnection::incoming);
        client->outgoing(QStringLiteral("test."), "again", QStringLiteral("{r}"), QStringLiteral("echo"));
        QVERIFY(incoming.wait());
    }

    // Here the back end stays up and only the relay between the two breaks, so the client has to
    // notice the loss and come back through the same relay port.
    void lossOfTheNetworkPathReconnects()
    {
        Fixture fixture;
        TcpRelay relay(fixture.server.serverPort());
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy lost(client, &ZandorConnection::connectionLost);
        client->connectToServer(false, { QStringLiteral("127.0.0.1") }, relay.port(), Password);
        QVERIFY(connected.wait());
        relay.cut();
        QVERIFY(lost.wait());
        QTRY_COMPARE(connected.size(), 2);
        // Polled, as the server may notice the end of the old connection later than the new login
        // and count 2 for a moment.
        QTRY_COMPARE(fixture.server.authenticatedCount(), 1);
    }

    void firstFailureIsReportedOnceThenTheBackEndIsFoundWhenItStarts()
    {
        // A port held empty: nobody listens there until the back end does.
        ZandorTest::HeldTcpPort held;
        const quint16 port = held.port();
        QVERIFY(port != 0);
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy failed(client, &ZandorConnection::connectionFailed);
        client->connectToServer(false, { QStringLiteral("127.0.0.1") }, port, Password);
        QVERIFY(failed.wait());
        // The message has to name the port, so that a user can see what was tried.
        QVERIFY(failed.first().first().toString().contains(QString::number(port)));
        Fixture fixture(held);
        QCOMPARE(fixture.server.serverPort(), port);
        QVERIFY(connected.wait());
        // Checked after the connection, so that a second report from any retry up to then would
        // show.
        QCOMPARE(failed.size(), 1);
    }

    void addressesAreTriedInOrder()
    {
        Fixture fixture; // listens on 127.0.0.1 only
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        // The first address has no listener and the second is empty; neither may stop the walk to
        // the third, which is the one that answers.
        client->connectToServer(false,
            { QStringLiteral("127.0.0.2"), QString(), QStringLiteral("127.0.0.1") },
            fixture.server.serverPort(), Password);
        QVERIFY(connected.wait());
        QCOMPARE(client->currentHostAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(client->addresses().first(), QStringLiteral("127.0.0.1")); // the working one first next time
    }

    void badArgumentsFail_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<int>("port");
        // 1024 is a valid port, so only the address can be the reason in the first two rows. 70000
        // is above 65535 and, cut to 16 bits, would pass as 4464.
        QTest::newRow("no address") << QStringList() << 1024;
        QTest::newRow("empty address") << QStringList { QString() } << 1024;
        QTest::newRow("port 0") << QStringList { QStringLiteral("127.0.0.1") } << 0;
        QTest::newRow("port too big") << QStringList { QStringLiteral("127.0.0.1") } << 70000;
    }

    void badArgumentsFail()
    {
        QFETCH(QStringList, addresses);
        QFETCH(int, port);
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy failed(client, &ZandorConnection::connectionFailed);
        // The failure is reported before the call returns: the count is checked without running
        // the event loop.
        QVERIFY(!client->connectToServer(false, addresses, port, Password));
        QCOMPARE(failed.size(), 1);
    }

    void outgoingDropsUnknownTopicsAndEverythingWhileDisconnected()
    {
        Fixture fixture;
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        // Sent before any connection; it must be dropped, not kept for later.
        client->outgoing(QStringLiteral("test."), "early", QStringLiteral("{r}"), QStringLiteral("echo"));
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy incoming(client, &ZandorConnection::incoming);
        client->connectToServer(
            false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        QVERIFY(connected.wait());
        client->outgoing(
            QStringLiteral("other."), "unregistered", QStringLiteral("{r}"), QStringLiteral("echo"));
        client->outgoing(QStringLiteral("test."), "late", QStringLiteral("{r}"), QStringLiteral("echo"));
        QVERIFY(incoming.wait());
        // "unregistered" was sent ahead of "late" on the same connection, so it would have arrived
        // by the time of the echo. One request therefore proves that both it and "early" were
        // dropped.
        QCOMPARE(fixture.service.requests.size(), 1);
        QCOMPARE(fixture.service.requests.first().bytes, QByteArray("late"));
    }

    void foundUpdatesOnlyTheAuthenticatedBackEnd_data()
    {
        QTest::addColumn<QString>("id");
        // Added to the server's real port: 1 makes the announcement name another port under the
        // right id.
        QTest::addColumn<int>("portOffset");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same back end") << QStringLiteral("{id}") << 0 << true;
        QTest::newRow("other id") << QStringLiteral("{other}") << 0 << false;
        QTest::newRow("other port") << QStringLiteral("{id}") << 1 << false;
    }

    void foundUpdatesOnlyTheAuthenticatedBackEnd()
    {
        QFETCH(QString, id);
        QFETCH(int, portOffset);
        QFETCH(bool, taken);
        Fixture fixture;
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        // Nothing is authenticated yet, so even the right id and port must not add this address;
        // the list is checked after the login.
        client->found(QStringLiteral("ZANDOR6"), QStringLiteral("{id}"), QStringLiteral("x"), false,
            fixture.server.serverPort(), { QStringLiteral("10.9.9.9") }); // before any login
        client->connectToServer(
            false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        QVERIFY(connected.wait());
        QCOMPARE(client->addresses(), QStringList { QStringLiteral("127.0.0.1") });
        client->found(QStringLiteral("ZANDOR6"), id, QStringLiteral("x"), false,
            fixture.server.serverPort() + portOffset, { QStringLiteral("192.0.2.7") });
        QCOMPARE(client->addresses().contains(QStringLiteral("192.0.2.7")), taken);
        // A newly found address goes behind the one in use and does not displace it.
        QCOMPARE(client->addresses().first(), QStringLiteral("127.0.0.1"));
    }

    void tlsConnectionCarriesMessagesEncrypted()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library on this computer");
        QTemporaryDir dir;
        QSslCertificate certificate;
        QSslKey key;
        QString error;
        QVERIFY2(BackendCertificate::ensure(dir.filePath(QStringLiteral("certificates")),
                     QStringLiteral("tests"), &certificate, &key, &error),
            qPrintable(error));
        Fixture fixture;
        // The fixture is already listening here; TLS only has to be set before the client
        // connects.
        fixture.server.setTls(certificate, key);
        TcpRelay relay(fixture.server.serverPort());
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy incoming(client, &ZandorConnection::incoming);
        client->connectToServer(true, { QStringLiteral("127.0.0.1") }, relay.port(), Password);
        QVERIFY(connected.wait(10000));
        client->outgoing(
            QStringLiteral("test."), "plain-text-marker", QStringLiteral("{r}"), QStringLiteral("echo"));
        QVERIFY(incoming.wait());
        // The echo shows that the marker did cross the relay; without it, the two searches below
        // would also succeed on an empty recording.
        QCOMPARE(incoming.first().at(1).toByteArray(), QByteArray("plain-text-marker"));
        QVERIFY(!relay.all().contains("plain-text-marker"));
        QVERIFY(!relay.all().contains(QStringLiteral("test.").toUtf8()));
    }

    void plainClientAndTlsServerDoNotConnect()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library on this computer");
        QTemporaryDir dir;
        QSslCertificate certificate;
        QSslKey key;
        QString error;
        QVERIFY(BackendCertificate::ensure(dir.path(), QStringLiteral("tests"), &certificate, &key, &error));
        Fixture fixture;
        fixture.server.setTls(certificate, key);
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy failed(client, &ZandorConnection::connectionFailed);
        client->connectToServer(
            false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        // Longer than the default wait, to leave room for the 2 s connect and login timeouts.
        QVERIFY(failed.wait(10000));
        QCOMPARE(connected.size(), 0);
        QCOMPARE(fixture.server.authenticatedCount(), 0);
    }

    void tlsInterceptorCannotCompleteTheLogin()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library on this computer");
        QTemporaryDir dir;
        QSslCertificate real, forged;
        QSslKey realKey, forgedKey;
        QString error;
        QVERIFY(BackendCertificate::ensure(
            dir.filePath(QStringLiteral("real")), QStringLiteral("real"), &real, &realKey, &error));
        // Made for the same name but in another directory, so the two certificates differ in their
        // keys and not in whom they claim to be.
        QVERIFY(BackendCertificate::ensure(
            dir.filePath(QStringLiteral("forged")), QStringLiteral("real"), &forged, &forgedKey, &error));
        Fixture fixture;
        fixture.server.setTls(real, realKey);
        TlsInterceptor interceptor(forged, forgedKey, fixture.server.serverPort());
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy failed(client, &ZandorConnection::connectionFailed);
        client->connectToServer(true, { QStringLiteral("127.0.0.1") }, interceptor.serverPort(), Password);
        QVERIFY(failed.wait(10000));
        QCOMPARE(connected.size(), 0);
        QCOMPARE(fixture.server.authenticatedCount(), 0);
        // Bytes get here only after decryption, so the client did talk through the interceptor's
        // TLS and it was the login that failed.
        QVERIFY(!interceptor.seen.isEmpty()); // it did sit in the middle
        // The password must not be readable even inside the TLS session.
        QVERIFY(!interceptor.seen.contains(Password.toUtf8()));
    }
};

// Supplies main() and the application object whose event loop drives sockets and timers. The
// include below is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(tst_ZandorConnection)
#include "tst_zandorconnection.moc"
