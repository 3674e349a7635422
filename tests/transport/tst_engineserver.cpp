/*
 * Runs the front-end connection and the back-end server against each other over real loopback
 * sockets, and checks login, message routing and the handling of malformed input. Each test builds
 * its own hub, echo service and server, so only the wire timing, set once before the first test,
 * is shared between tests. Ordinary traffic goes through client objects, while malformed bytes go
 * through plain sockets that speak the protocol by hand. Results arrive as signals, so a spy is
 * set up before the step that fires its signal, and the checks then run the event loop until the
 * expected count is reached.
 */
#include "echoservice.h"
#include "tcprelay.h"

#include "shared/engineserver.h"
#include "shared/framereader.h"
#include "shared/wireprotocol.h"
#include "shared/zandorconnection.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

using namespace Nortavex;

namespace
{
const QString Password = QStringLiteral("s3cret-Pa55word");

// Builds only the big-endian length that opens a frame, with no body behind it: 258 becomes 00 00
// 01 02. A test can so announce any size without having to send that much data.
QByteArray lengthPrefix(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}
} // namespace

class tst_EngineServer : public QObject
{
    Q_OBJECT

private:
    // One listening server with an echo service behind it.
    struct Fixture {
        // The hub must stay the first member: the service and the server are both constructed with
        // it, and members are destroyed in reverse order, so it also outlives them.
        EngineHub hub;
        EchoService service { hub };
        EngineServer server { hub };
        Fixture()
        {
            // Password and identity are in place before the server listens, so no peer can meet a
            // half-configured one. Port 0 lets the system pick a free port, which is why the tests
            // ask serverPort() for the number.
            server.setPassword(Password);
            server.setIdentity(
                QStringLiteral("{server-id}"), QStringLiteral("testhost"), QStringLiteral("6.0.0.94"));
            server.listen(QHostAddress::LocalHost, 0);
        }
    };

    // The parent owns the client. Tests pass a local QObject declared after the fixture, so the
    // clients are deleted while the server still exists.
    static ZandorConnection* makeClient(QObject* parent)
    {
        auto* client = new ZandorConnection(
            QString(), QStringLiteral("frontend"), QString(), QString(), QStringLiteral("6.0.0.94"), parent);
        client->addTopic(QStringLiteral("test."));
        return client;
    }

    // A raw socket that has read the server's hello: the byte-level peer of the fuzz tests.
    static QTcpSocket* rawPeer(quint16 port, QObject* parent)
    {
        // connectToHost only starts the connection. Callers wait for it themselves and read
        // whatever the server sends.
        auto* socket = new QTcpSocket(parent);
        socket->connectToHost(QHostAddress::LocalHost, port);
        return socket;
    }

private slots:
    void initTestCase()
    {
        Wire::Timing timing;
        // Half a second keeps the tests that wait for a silent peer to be dropped short. It is
        // also the time a raw peer has for its own login, so a long pause in a debugger can make
        // those tests fail.
        timing.loginTimeoutMs = 500;
        timing.connectTimeoutMs = 2000;
        timing.reconnectIntervalMs = 100;
        Wire::setTiming(timing);
    }

    void loginAndRoundTrip()
    {
        Fixture fixture;
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy incoming(client, &ZandorConnection::incoming);
        QVERIFY(client->connectToServer(
            false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password));
        QVERIFY(connected.wait());
        QCOMPARE(client->remoteFriendlyId(), QStringLiteral("testhost"));
        QCOMPARE(client->remoteVersion(), QStringLiteral("6.0.0.94"));
        QCOMPARE(client->currentHostAddress(), QStringLiteral("127.0.0.1"));
        QTRY_COMPARE(fixture.hub.clients().size(), 1);

        // Every byte value and an empty text survive the trip unchanged.
        QByteArray payload;
        // The payload starts with a zero byte and runs up to 255, so code that treated it as
        // zero-terminated or as text would shorten or change it.
        for (int i = 0; i < 256; ++i)
            payload.append(char(i));
        client->outgoing(
            QStringLiteral("test."), payload, QStringLiteral("{requester}"), QStringLiteral("echo"));
        QVERIFY(incoming.wait());
        // The spy holds the signal's arguments in order: topic, payload, requester, message name.
        QCOMPARE(incoming.first().at(0).toString(), QStringLiteral("test."));
        QCOMPARE(incoming.first().at(1).toByteArray(), payload);
        QCOMPARE(incoming.first().at(2).toString(), QStringLiteral("{requester}"));
        QCOMPARE(incoming.first().at(3).toString(), QStringLiteral("echo"));
        QCOMPARE(fixture.service.requests.size(), 1);
        QCOMPARE(fixture.service.requests.first().client, fixture.hub.clients().first());
    }

    void answersGoToTheRequesterBroadcastsToAll()
    {
        Fixture fixture;
        QObject owner;
        ZandorConnection* first = makeClient(&owner);
        ZandorConnection* second = makeClient(&owner);
        QSignalSpy firstUp(first, &ZandorConnection::connectedToServer);
        QSignalSpy secondUp(second, &ZandorConnection::connectedToServer);
        first->connectToServer(false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        second->connectToServer(
            false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        QVERIFY(firstUp.wait());
        // The second client may have come up while the line above was waiting for the first.
        // Another wait() would then look for a new signal and time out, so the count is polled
        // instead.
        QTRY_COMPARE(secondUp.size(), 1);
        QSignalSpy firstIn(first, &ZandorConnection::incoming);
        QSignalSpy secondIn(second, &ZandorConnection::incoming);

        first->outgoing(QStringLiteral("test."), "a", QStringLiteral("{r1}"), QStringLiteral("echo"));
        second->outgoing(QStringLiteral("test."), "b", QString(), QStringLiteral("shout"));
        // The first client gets two messages, the answer to its own echo and the shout. The second
        // gets only the shout, although it sent it, and a stray copy of the first client's answer
        // would raise its count to 2.
        QTRY_COMPARE(firstIn.size(), 2);
        QTRY_COMPARE(secondIn.size(), 1);
        QCOMPARE(secondIn.first().at(1).toByteArray(), QByteArray("b"));
        QCOMPARE(secondIn.first().at(2).toString(), QString());
    }

    void wrongPasswordIsRefusedAndThePasswordNeverCrossesTheWire_data()
    {
        QTest::addColumn<QString>("clientPassword");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << Password << true;
        QTest::newRow("wrong") << QStringLiteral("guess") << false;
        QTest::newRow("empty") << QString() << false;
        // Drops the last of the 15 characters, which would pass if only the length of the shorter
        // text were compared.
        QTest::newRow("prefix") << Password.left(Password.size() - 1) << false;
    }

    void wrongPasswordIsRefusedAndThePasswordNeverCrossesTheWire()
    {
        QFETCH(QString, clientPassword);
        QFETCH(bool, accepted);
        Fixture fixture;
        // The client connects to the relay's port instead of the server's, so the bytes exchanged
        // can be inspected afterwards.
        TcpRelay relay(fixture.server.serverPort());
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy failed(client, &ZandorConnection::connectionFailed);
        client->connectToServer(false, { QStringLiteral("127.0.0.1") }, relay.port(), clientPassword);
        if (accepted) {
            QVERIFY(connected.wait());
            // A message after the login puts ordinary traffic into the recorded bytes as well, not
            // just the handshake.
            client->outgoing(QStringLiteral("test."), "x", QStringLiteral("{r}"), QStringLiteral("echo"));
            QTRY_COMPARE(fixture.service.requests.size(), 1);
        } else {
            QVERIFY(failed.wait());
            QVERIFY2(failed.first().first().toString().contains(QStringLiteral("wrong password")),
                qPrintable(failed.first().first().toString()));
            QCOMPARE(connected.size(), 0);
            QCOMPARE(fixture.hub.clients().size(), 0);
            QCOMPARE(fixture.server.authenticatedCount(), 0);
            QVERIFY(!client->isConnected());
            QCOMPARE(fixture.service.requests.size(), 0);
        }
        const QByteArray wire = relay.all();
        // Without this check, an empty recording would pass all the searches below.
        QVERIFY(!wire.isEmpty());
        for (const QString& secret : { Password, clientPassword }) {
            // A search for an empty array succeeds in any data, so the row with no password would
            // fail here for no reason.
            if (secret.isEmpty())
                continue;
            QVERIFY(!wire.contains(secret.toUtf8()));
            QVERIFY(!wire.contains(secret.toLatin1().toBase64()));
            // The text is searched for in both 16-bit byte orders: first as it lies in memory,
            // then with the high byte first, as QDataStream writes it by default. The letter P,
            // for example, is 00 50 in the second form.
            QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
            QVERIFY(!wire.contains(utf16));
            QByteArray utf16be;
            for (QChar c : secret)
                utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
            QVERIFY(!wire.contains(utf16be));
        }
    }

    void serverProofIsChecked()
    {
        // A server that does not know the password cannot pass itself off as the back end,
        // even when it accepts the client: the client checks the server's proof.
        Fixture fixture;
        QObject owner;
        QTcpServer impostor;
        QVERIFY(impostor.listen(QHostAddress::LocalHost, 0));
        connect(&impostor, &QTcpServer::newConnection, &owner, [&] {
            QTcpSocket* socket = impostor.nextPendingConnection();
            // The hello has to come first, because a client's proof is computed over the nonce and
            // id it carries.
            socket->write(Wire::helloFrame(Wire::randomNonce(), QStringLiteral("{server-id}"),
                QStringLiteral("x"), QStringLiteral("1")));
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                // The proof has the right length but arbitrary content, so it is the comparison
                // that must fail and not a size check.
                socket->write(Wire::welcomeFrame(QByteArray(Wire::MacSize, 'x')));
            });
        });
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy failed(client, &ZandorConnection::connectionFailed);
        client->connectToServer(false, { QStringLiteral("127.0.0.1") }, impostor.serverPort(), Password);
        QVERIFY(failed.wait());
        QVERIFY(failed.first().first().toString().contains(QStringLiteral("prove")));
        QCOMPARE(connected.size(), 0);
    }

    void badFramesCloseOnlyThatConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("afterLogin");
        const QByteArray message
            = Wire::messageFrame(QStringLiteral("test."), "sneak", QString(), QStringLiteral("echo"));
        QTest::newRow("message before login") << message << false;
        // Only the length is sent, so the server has to refuse on the announcement alone, without
        // waiting for a body.
        QTest::newRow("oversized before login") << lengthPrefix(Wire::MaxLoginFrameSize + 1) << false;
        QTest::newRow("garbage payload before login") << Wire::frame(QByteArray(40, '\xff')) << false;
        QTest::newRow("unknown kind") << Wire::frame(QByteArray(1, char(9))) << false;
        QTest::newRow("empty payload") << Wire::frame(QByteArray()) << false;
        // The explicit 6 matters: the bytes contain zeros, and without a size the array would end
        // before the first of them, after two bytes.
        QTest::newRow("short login") << Wire::frame(QByteArray("\x02\x01\x00\x00\x00\x20", 6)) << false;
        QTest::newRow("oversized after login") << lengthPrefix(Wire::MaxFrameSize + 1) << true;
        // Skips the 4-byte length and leaves off the last 4 bytes, then frames the rest anew. A
        // 40-byte payload becomes 36 bytes under a correct length, so the frame is complete and
        // only its content is cut.
        QTest::newRow("truncated message after login")
            << Wire::frame(message.mid(4, message.size() - 8)) << true;
        QTest::newRow("second login after login") << Wire::loginFrame(
            QByteArray(32, 'n'), QByteArray(32, 'm'), QStringLiteral("x"), QStringLiteral("1"))
                                                  << true;
        // The new length covers the five extra bytes, so they belong to this frame and cannot be
        // taken for the start of the next one.
        QTest::newRow("bytes left over after login") << Wire::frame(message.mid(4) + "extra") << true;
    }

    void badFramesCloseOnlyThatConnection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, afterLogin);
        Fixture fixture;
        QSignalSpy rejected(&fixture.server, &EngineServer::clientRejected);
        QObject owner;
        ZandorConnection* good = makeClient(&owner);
        QSignalSpy goodUp(good, &ZandorConnection::connectedToServer);
        QSignalSpy goodLost(good, &ZandorConnection::connectionLost);
        good->connectToServer(false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        QVERIFY(goodUp.wait());

        QTcpSocket* bad = rawPeer(fixture.server.serverPort(), &owner);
        QSignalSpy badClosed(bad, &QTcpSocket::disconnected);
        QVERIFY(bad->waitForConnected(2000));
        QTRY_VERIFY(bad->bytesAvailable() > 0); // the hello
        // Takes the hello apart by hand, since the raw peer needs its nonce and id to build a
        // valid proof.
        const Wire::Decoded hello = [&] {
            FrameReader reader(Wire::MaxLoginFrameSize);
            reader.append(bad->readAll());
            QByteArray payload;
            reader.next(payload);
            return Wire::decode(payload);
        }();
        QVERIFY(hello.ok);
        if (afterLogin) {
            const QByteArray clientNonce = Wire::randomNonce();
            // Logs in as a real client would: the proof covers the role, the password, both nonces
            // and the server's id. The count of 2 below is the good client plus this socket, so
            // the bad bytes are certain to arrive after login.
            bad->write(Wire::loginFrame(clientNonce,
                Wire::proof(
                    QStringLiteral("client"), Password, hello.nonce, clientNonce, hello.id, QByteArray()),
                QStringLiteral("raw"), QStringLiteral("1")));
            QTRY_COMPARE(fixture.server.authenticatedCount(), 2);
        }
        bad->write(bytes);
        QVERIFY(badClosed.wait());
        QCOMPARE(rejected.size(), 1);
        QTRY_COMPARE(fixture.server.authenticatedCount(), 1);
        // Checked before the good client sends its echo, which would itself add a request.
        QVERIFY(fixture.service.requests.isEmpty());

        // The good front end is still served.
        QSignalSpy incoming(good, &ZandorConnection::incoming);
        good->outgoing(QStringLiteral("test."), "still here", QStringLiteral("{r}"), QStringLiteral("echo"));
        QVERIFY(incoming.wait());
        QCOMPARE(incoming.first().at(1).toByteArray(), QByteArray("still here"));
        QCOMPARE(goodLost.size(), 0);
    }

    void randomAndTruncatedFramesWhileAGoodClientIsServed()
    {
        Fixture fixture;
        QObject owner;
        ZandorConnection* good = makeClient(&owner);
        QSignalSpy goodUp(good, &ZandorConnection::connectedToServer);
        QSignalSpy goodLost(good, &ZandorConnection::connectionLost);
        QSignalSpy incoming(good, &ZandorConnection::incoming);
        good->connectToServer(false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        QVERIFY(goodUp.wait());

        QRandomGenerator random(20261217); // fixed, so a failure repeats
        const QByteArray validMessage = Wire::messageFrame(
            QStringLiteral("test."), "payload", QStringLiteral("{r}"), QStringLiteral("echo"));
        QList<QTcpSocket*> attackers;
        for (int round = 0; round < 40; ++round) {
            QTcpSocket* socket = rawPeer(fixture.server.serverPort(), &owner);
            QVERIFY(socket->waitForConnected(2000));
            QByteArray bytes;
            // Forty rounds over four cases give ten sockets of each kind.
            switch (round % 4) {
            case 0: // pure noise
                bytes.resize(int(random.bounded(1, 3000)));
                for (char& c : bytes)
                    c = char(random.bounded(256));
                break;
            case 1: // a valid frame cut short, then nothing
                // The upper bound is exclusive, so at least one byte is always missing.
                bytes = validMessage.left(int(random.bounded(1, validMessage.size())));
                break;
            case 2: // a valid frame with one byte flipped
                bytes = validMessage;
                {
                    const int at = int(random.bounded(validMessage.size()));
                    // The mask is between 1 and 255 and never 0, so the byte really changes: 0x41
                    // with mask 1 becomes 0x40. The position may also fall within the length,
                    // which then announces a longer or shorter frame.
                    bytes[at] = char(bytes.at(at) ^ char(1 + random.bounded(255)));
                }
                break;
            default: // a huge announced length
                // The lengths run from 4294966296 to 4294967295. Read as a signed 32-bit number
                // they would be -1000 to -1 and slip under a simple upper limit.
                bytes = lengthPrefix(0xffffffffu - random.bounded(1000)) + QByteArray(64, 'z');
                break;
            }
            socket->write(bytes);
            attackers.append(socket);
            // The round number as payload lets the check below prove that no answer is lost,
            // repeated or out of order.
            good->outgoing(QStringLiteral("test."), QByteArray::number(round), QStringLiteral("{r}"),
                QStringLiteral("echo"));
        }
        QTRY_COMPARE(incoming.size(), 40);
        for (int round = 0; round < 40; ++round)
            QCOMPARE(incoming.at(round).at(1).toByteArray(), QByteArray::number(round));
        // Every attacker is closed (those that said nothing useful time out of the login).
        for (QTcpSocket* socket : attackers)
            QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(fixture.server.authenticatedCount(), 1);
        QCOMPARE(goodLost.size(), 0);
        // The only client in the hub is the good one, so a request from any other sender would
        // show up here. qAsConst keeps the loop from detaching the list.
        for (const EchoService::Request& request : qAsConst(fixture.service.requests))
            QCOMPARE(request.client, fixture.hub.clients().first());
    }

    void idleConnectionIsClosedAfterTheLoginTime()
    {
        Fixture fixture;
        QObject owner;
        QTcpSocket* idle = rawPeer(fixture.server.serverPort(), &owner);
        QSignalSpy closed(idle, &QTcpSocket::disconnected);
        QVERIFY(idle->waitForConnected(2000));
        // Three seconds leave ample room above the login time of 500 ms set in initTestCase.
        QVERIFY(closed.wait(3000));
        QCOMPARE(fixture.hub.clients().size(), 0);
    }

    void disconnectRemovesTheClientFromTheHub()
    {
        Fixture fixture;
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        client->connectToServer(
            false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        QVERIFY(connected.wait());
        QTRY_COMPARE(fixture.hub.clients().size(), 1);
        client->disconnectFromServer();
        QTRY_COMPARE(fixture.hub.clients().size(), 0);
        QCOMPARE(client->currentHostAddress(), QString());
    }

    void serverStoppedWhileHandlingAMessageStaysSound()
    {
        Fixture fixture;
        // The server is stopped from inside the handling of a message, so its connections go down
        // while the code that read the frame is still on the call stack.
        fixture.service.onStop = [&fixture] { fixture.server.stop(); };
        QObject owner;
        ZandorConnection* client = makeClient(&owner);
        QSignalSpy connected(client, &ZandorConnection::connectedToServer);
        QSignalSpy lost(client, &ZandorConnection::connectionLost);
        client->connectToServer(
            false, { QStringLiteral("127.0.0.1") }, fixture.server.serverPort(), Password);
        QVERIFY(connected.wait());
        // Both frames arrive in one read: the second must not be handled on a dropped connection.
        client->outgoing(QStringLiteral("test."), "1", QStringLiteral("{r}"), QStringLiteral("stop"));
        client->outgoing(QStringLiteral("test."), "2", QStringLiteral("{r}"), QStringLiteral("echo"));
        QVERIFY(lost.wait());
        // Only the stop request is counted. A count of 2 would mean the echo behind it was still
        // handled.
        QCOMPARE(fixture.service.requests.size(), 1);
        QCOMPARE(fixture.hub.clients().size(), 0);
        client->disconnectFromServer();
    }
};

// Supplies main() with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_EngineServer)
#include "tst_engineserver.moc"
