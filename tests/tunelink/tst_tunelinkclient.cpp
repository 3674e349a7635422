/*
 * Tests the client's side of the media server protocol over a local TCP connection, with the peer
 * playing the server. Most tests connect through connectClient(), which also takes the greeting
 * lines, so that the next line read at the peer is one the test itself caused. Sent commands are
 * checked as exact bytes, and received data through the client's signals. Much of this concerns
 * the switch between text lines and binary records, which may share a read or be cut at any byte,
 * and what the client does when a connection fails or ends.
 */
#include "mediaserverpeer.h"
#include "recordwriter.h"
#include "tunelinkclient.h"

#include <QtTest>

using Nortavex::GACPtr;
using Nortavex::TunelinkClient;
using TunelinkTest::RecordWriter;

class TestTunelinkClient : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void helloWithoutPassword();
    void challenge_data();
    void challenge();
    void commands_data();
    void commands();
    void gacPlusRootDependsOnVersion_data();
    void gacPlusRootDependsOnVersion();
    void variablesAndZones();
    void binaryVariable_data();
    void binaryVariable();
    void linesAndRecordStartInOneRead();
    void images();
    void tnRecord();
    void tnLineWithoutCount();
    void gacPlusSplitAtEveryByte();
    void keepAlive();
    void invalidRecordEndsConnection();
    void reconnectsAfterLoss();
    void disconnectSendsCloseAndStays();
    void writesDroppedWhileDown();
    void refusedConnectionIsRetried();
    void noHostName();

private:
    void connectClient(const QString& password = QString());

    TestDefaults* m_defaults = nullptr;
    MediaServerPeer* m_peer = nullptr;
    TunelinkClient* m_client = nullptr;
};

// Runs before each test and each data row. The defaults come first, so values are in place when
// the client is built.
void TestTunelinkClient::init()
{
    m_defaults = new TestDefaults;
    m_peer = new MediaServerPeer;
    m_client = new TunelinkClient;
}

// The client goes before the peer, so it never sees the peer vanish and has no reason to start
// reconnecting.
void TestTunelinkClient::cleanup()
{
    delete m_client;
    delete m_peer;
    delete m_defaults;
}

// Connects and takes the lines the client sends unasked. With a password the encoding line does
// not come yet, since the client holds it back until it has answered a challenge, so it is left to
// the caller. A failed check returns from this helper only; the calling test runs on, though it is
// marked as failed.
void TestTunelinkClient::connectClient(const QString& password)
{
    m_client->setPassword(password);
    QSignalSpy connected(m_client, &TunelinkClient::connectedToHost);
    m_client->connectToHost(QStringLiteral("127.0.0.1"), m_peer->port());
    QVERIFY(m_peer->waitForConnection());
    // The signal may already have come while the peer was waiting for its connection, and wait()
    // counts only new ones.
    QVERIFY(connected.count() == 1 || connected.wait());
    QCOMPARE(m_peer->takeLine(), QByteArray("MVPI S 2.0.0.0 1\n"));
    if (password.isEmpty())
        QCOMPARE(m_peer->takeLine(), QByteArray("CFG CHARACTER_ENCODING UTF8\n"));
}

void TestTunelinkClient::helloWithoutPassword()
{
    m_client->setImageSizeCode(QStringLiteral("L"));
    m_client->connectToHost(QHostAddress(QHostAddress::LocalHost), m_peer->port());
    QVERIFY(m_peer->waitForConnection());
    QCOMPARE(m_peer->take(45), QByteArray("MVPI L 2.0.0.0 1\nCFG CHARACTER_ENCODING UTF8\n"));
    QVERIFY(m_client->isConnected());
}

void TestTunelinkClient::challenge_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("challengeLine");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("ascii") << QStringLiteral("secret") << QByteArray("CHECKAUTH abc123\n")
                           << QByteArray("AUTH 6da6f874feb8656fc6ae1d3b0b496f4f\n");
    QTest::newRow("non-ascii password, utf8 digest") << QStringLiteral(
        "été") << QByteArray("CHECKAUTH abc123\n") << QByteArray("AUTH f1a2808a3249f56c68b5ccee74c09010\n");
    // Expects the same reply as the first row: the quotes are not part of the challenge, and the
    // word after it is ignored.
    QTest::newRow("quoted challenge") << QStringLiteral("secret") << QByteArray("CHECKAUTH \"abc123\" x\n")
                                      << QByteArray("AUTH 6da6f874feb8656fc6ae1d3b0b496f4f\n");
}

// Checks the order of the login: first the reply to the challenge, then the encoding line that
// connectClient() did not find.
void TestTunelinkClient::challenge()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, challengeLine);
    QFETCH(QByteArray, reply);
    connectClient(password);
    m_peer->send(challengeLine);
    QCOMPARE(m_peer->takeLine(), reply);
    QCOMPARE(m_peer->takeLine(), QByteArray("CFG CHARACTER_ENCODING UTF8\n"));
}

// The number selects a case in commands(), so a new row needs a case with the same number.
// Otherwise nothing is sent and the line is missing at the peer.
void TestTunelinkClient::commands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("play") << 0 << QByteArray("X PLAY\n");
    QTest::newRow("pause") << 1 << QByteArray("X PAUSE\n");
    QTest::newRow("stop") << 2 << QByteArray("X STOP\n");
    QTest::newRow("next") << 3 << QByteArray("X NEXT\n");
    QTest::newRow("previous") << 4 << QByteArray("X PREV\n");
    // 100 / 3 is written with six significant digits.
    QTest::newRow("track position") << 5 << QByteArray("S MP.TrackPositionPercentage 33.3333\n");
    // Backslashes in a path are sent as they are, without being doubled.
    QTest::newRow("lx play") << 6 << QByteArray("LX PLAY \"\\Jazz\\Blue\" 4\n");
    QTest::newRow("lx add all") << 7 << QByteArray("LX ADD \"Jazz\" -1\n");
    // The lists of fields and options are each joined with commas into one quoted argument.
    QTest::newRow("gac+") << 8 << QByteArray("GAC+ \"Jazz\" \"Name,Artist\" \"ItemMax=5,ItemImageSize=S\"\n");
    QTest::newRow("gtn") << 9 << QByteArray("GTN \"Rock\" \"0\"\n");
    QTest::newRow("line") << 10 << QByteArray("GAI \"pageCover\" \"\\Jazz\"\n");
}

void TestTunelinkClient::commands()
{
    QFETCH(int, command);
    QFETCH(QByteArray, line);
    connectClient();
    switch (command) {
    case 0:
        m_client->play();
        break;
    case 1:
        m_client->pause();
        break;
    case 2:
        m_client->stop();
        break;
    case 3:
        m_client->next();
        break;
    case 4:
        m_client->previous();
        break;
    case 5:
        m_client->setTrackPos(100.0 / 3.0);
        break;
    case 6:
        m_client->lxPlay(QStringLiteral("\\Jazz\\Blue"), 4);
        break;
    case 7:
        m_client->lxAdd(QStringLiteral("Jazz"), -1);
        break;
    case 8:
        QVERIFY(m_client->gacPlusCommand(QStringLiteral("Jazz"),
            { QStringLiteral("Name"), QStringLiteral("Artist") },
            { QStringLiteral("ItemMax=5"), QStringLiteral("ItemImageSize=S") }));
        break;
    case 9:
        QVERIFY(m_client->gtnCommand(QStringLiteral("Rock")));
        break;
    case 10:
        QVERIFY(m_client->sendLine(QStringLiteral("GAI \"pageCover\" \"\\Jazz\"")));
        break;
    }
    QCOMPARE(m_peer->takeLine(), line);
}

// An empty scheme asks for the root. Without a known version, or below 2.5, the request goes out
// as GTN and its options are dropped; from 2.5 on it stays GAC+. A version of only two parts is
// understood as well.
void TestTunelinkClient::gacPlusRootDependsOnVersion_data()
{
    QTest::addColumn<QByteArray>("ready");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no version") << QByteArray() << QByteArray("GTN \"\" \"0\"\n");
    QTest::newRow("2.4") << QByteArray("MVPI Ready 2.4.1\n") << QByteArray("GTN \"\" \"0\"\n");
    QTest::newRow("2.5") << QByteArray("MVPI Ready 2.5\n")
                         << QByteArray("GAC+ \"\" \"\" \"ItemImageSize=N\"\n");
    QTest::newRow("3.0") << QByteArray("MVPI Ready 3.0.0.0\n")
                         << QByteArray("GAC+ \"\" \"\" \"ItemImageSize=N\"\n");
}

void TestTunelinkClient::gacPlusRootDependsOnVersion()
{
    QFETCH(QByteArray, ready);
    QFETCH(QByteArray, line);
    connectClient();
    // The version has to be read before the command is given, as it decides which form is sent.
    if (!ready.isEmpty())
        QVERIFY(m_peer->sendAndWaitRead(ready, m_client));
    m_client->gacPlusCommand(QString(), {}, { QStringLiteral("ItemImageSize=N") });
    QCOMPARE(m_peer->takeLine(), line);
}

// A V line becomes a variable with zone, name and value; other text becomes a message with its
// zone. BSTART sets the zone for the lines after it and BEND clears it. "V MP.Broken" has no value
// and yields neither signal, which leaves three variables and two messages.
void TestTunelinkClient::variablesAndZones()
{
    connectClient();
    QSignalSpy variables(m_client, &TunelinkClient::variable);
    QSignalSpy messages(m_client, &TunelinkClient::message);
    m_peer->send("V MP.Volume 40\n"
                 "BSTART \"Living Room\" x\n"
                 "V \"MP.Track\" \"So What\"\n"
                 "V MP.Broken\n"
                 "CFG ZONE 1 \"Living Room\"\r\n"
                 "BEND\n"
                 "V MP.Caf\xe9 1\n"
                 "done\n");
    // "done" is the last line sent, so once its message is here all lines before it have been
    // handled and the counts are final.
    QTRY_COMPARE(messages.count(), 2);
    QCOMPARE(variables.count(), 3);
    QCOMPARE(
        variables.at(0), (QVariantList { QString(), QStringLiteral("MP.Volume"), QStringLiteral("40") }));
    QCOMPARE(variables.at(1),
        (QVariantList {
            QStringLiteral("Living Room"), QStringLiteral("MP.Track"), QStringLiteral("So What") }));
    // Lines are Latin-1.
    QCOMPARE(
        variables.at(2), (QVariantList { QString(), QStringLiteral("MP.Caf\u00e9"), QStringLiteral("1") }));
    // Lines end at the line feed alone, so a carriage return stays in the message. Its quotes are
    // kept too, unlike those around a variable's name and value.
    QCOMPARE(messages.at(0),
        (QVariantList { QStringLiteral("Living Room"), QStringLiteral("CFG ZONE 1 \"Living Room\"\r") }));
    QCOMPARE(messages.at(1), (QVariantList { QString(), QStringLiteral("done") }));
}

// A record starts with two 16-bit little-endian lengths, counted in UTF-16 units and not in bytes.
// 03 80 reads as 0x8003, and without the top bit that is 3. The length of 200 has a low byte above
// 127, which would come out negative if it were taken as a signed char.
void TestTunelinkClient::binaryVariable_data()
{
    QTest::addColumn<QByteArray>("lengths");
    QTest::addColumn<int>("nameUnits");
    QTest::addColumn<int>("valueUnits");
    QTest::newRow("plain") << QByteArray("\x03\x00\x02\x00", 4) << 3 << 2;
    QTest::newRow("top bits ignored") << QByteArray("\x03\x80\x02\x80", 4) << 3 << 2;
    QTest::newRow("name of 200 units") << QByteArray("\xc8\x00\x01\x00", 4) << 200 << 1;
}

void TestTunelinkClient::binaryVariable()
{
    QFETCH(QByteArray, lengths);
    QFETCH(int, nameUnits);
    QFETCH(int, valueUnits);
    connectClient();
    // The two bytes of 0x263b differ, so swapping them would give another character.
    const QString name(nameUnits, QChar(0x263b));
    const QString value(valueUnits, QLatin1Char('v'));
    QByteArray record = lengths;
    for (QChar c : name + value) {
        record.append(char(c.unicode() & 0xff));
        record.append(char(c.unicode() >> 8));
    }
    QSignalSpy variables(m_client, &TunelinkClient::variable);
    QSignalSpy messages(m_client, &TunelinkClient::message);
    // Holds back the last byte of the record: nothing may be reported until it is complete. The
    // first row's record has 4 + 2 * (3 + 2) = 14 bytes, of which 13 are sent here.
    QVERIFY(m_peer->sendAndWaitRead("V2\n" + record.left(record.size() - 1), m_client));
    QCOMPARE(variables.count(), 0);
    // The last byte and a text line arrive together, which shows that the record takes exactly its
    // own bytes and the client then reads lines again.
    m_peer->send(record.right(1) + "after\n");
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(variables.count(), 1);
    QCOMPARE(variables.at(0), (QVariantList { QString(), name, value }));
    QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("after"));
}

void TestTunelinkClient::linesAndRecordStartInOneRead()
{
    connectClient();
    QSignalSpy variables(m_client, &TunelinkClient::variable);
    QSignalSpy results(m_client, &TunelinkClient::gacItem);
    // The request is what gives the later result its scheme, as the reply's own line does not name
    // one.
    m_client->gacPlusCommand(QStringLiteral("Jazz"), {}, {});
    m_peer->takeLine();
    RecordWriter record = TunelinkTest::gacHeader(0, false, false, 1, { QStringLiteral("Name") }, 0, 1);
    record.boolean(true).utf8(QStringLiteral("So What"));
    const QByteArray bytes = record.bytes();
    // One read brings two complete lines, the line that announces a record and the record's first
    // ten bytes. The lines must be handled at once, while the partial record waits for the rest.
    QVERIFY(m_peer->sendAndWaitRead("V a 1\nV b 2\nGAC+ INIT\n" + bytes.left(10), m_client));
    QCOMPARE(variables.count(), 2);
    QCOMPARE(results.count(), 0);
    m_peer->send(bytes.mid(10) + "V c 3\n");
    QTRY_COMPARE(variables.count(), 3);
    QCOMPARE(results.count(), 1);
    const GACPtr gac = results.at(0).at(0).value<GACPtr>();
    QCOMPARE(gac->scheme(), QStringLiteral("Jazz"));
    QCOMPARE(gac->items().first()->values(), QStringList { QStringLiteral("So What") });
}

void TestTunelinkClient::images()
{
    connectClient();
    QSignalSpy images(m_client, &TunelinkClient::image);
    const QByteArray jpeg = TunelinkTest::encodedImage(Qt::white, "JPG", 8);
    QVERIFY(!jpeg.isEmpty());
    // A length of 0 means there is no picture: the signal comes with a null image and the next
    // bytes are text again.
    m_peer->send("VI MP.None jpg 0\n");
    QTRY_COMPARE(images.count(), 1);
    QCOMPARE(images.at(0).at(1).toString(), QStringLiteral("MP.None"));
    QVERIFY(images.at(0).at(3).value<QImage>().isNull());

    // BEND follows the three undecodable bytes directly. If one byte too many or too few were
    // consumed, it would not be recognised and the zone would still be Kitchen in the check
    // further down.
    m_peer->send("BSTART Kitchen 1\nVI MP.PlayingNowCover jpg " + QByteArray::number(jpeg.size()) + "\n"
        + jpeg + "VI MP.Broken jpg 3\nxyzBEND\n");
    QTRY_COMPARE(images.count(), 2);
    QCOMPARE(images.at(1).at(0).toString(), QStringLiteral("Kitchen"));
    QCOMPARE(images.at(1).at(1).toString(), QStringLiteral("MP.PlayingNowCover"));
    QCOMPARE(images.at(1).at(2).toString(), QStringLiteral("jpg"));
    QCOMPARE(images.at(1).at(3).value<QImage>().size(), QSize(8, 8));
    // The undecodable picture is dropped, its bytes consumed; text mode goes on.
    QSignalSpy messages(m_client, &TunelinkClient::message);
    m_peer->send("ok\n");
    QVERIFY(messages.wait());
    QCOMPARE(messages.at(0).at(0).toString(), QString());
    QCOMPARE(images.count(), 2);
}

void TestTunelinkClient::tnRecord()
{
    connectClient();
    QSignalSpy results(m_client, &TunelinkClient::gacItem);
    m_client->gtnCommand(QStringLiteral("Genres"));
    m_peer->takeLine();
    // The last word of the line is the number of items. Each item is a 32-bit flag, 1 for a file,
    // followed by its name. The scheme of the result comes from the request, not from the x in
    // this line.
    m_peer->send("TN INIT x 2\n"
        + RecordWriter().int32(0).utf8(QStringLiteral("Jazz")).int32(1).utf8(QStringLiteral("t.mp3")).bytes()
        + "TN INIT x 0\n");
    QTRY_COMPARE(results.count(), 2);
    const GACPtr gac = results.at(0).at(0).value<GACPtr>();
    QCOMPARE(gac->scheme(), QStringLiteral("Genres"));
    QCOMPARE(gac->items().size(), 2);
    QVERIFY(gac->items().at(1)->isFile());
    // The empty result comes at once, and the pending scheme was used up by the first.
    QVERIFY(results.at(1).at(0).value<GACPtr>()->items().isEmpty());
    QCOMPARE(results.at(1).at(0).value<GACPtr>()->scheme(), QString());
}

// Without a count there is no telling how long a record would be, so the line is dropped without a
// message and the client stays in text mode.
void TestTunelinkClient::tnLineWithoutCount()
{
    connectClient();
    QSignalSpy messages(m_client, &TunelinkClient::message);
    QSignalSpy results(m_client, &TunelinkClient::gacItem);
    m_peer->send("TN INIT x\nhello\n");
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("hello"));
    QCOMPARE(results.count(), 0);
}

// Sends the same result once for each possible cut, all over one connection, so leftovers from one
// record would disturb the next. The announcing line is ten bytes long: cuts 1 to 9 fall inside
// it, cut 10 separates it from the record, and later ones fall within the record.
void TestTunelinkClient::gacPlusSplitAtEveryByte()
{
    connectClient();
    RecordWriter record = TunelinkTest::gacHeader(1, true, true, 30, { QStringLiteral("Name") }, 10, 2);
    record.boolean(false).utf8(QStringLiteral("Blue")).image(TunelinkTest::encodedImage(Qt::red)).int32(1);
    record.utf16(QStringLiteral("extra"));
    // The second item has zeros and an empty string where the first has a picture, which must give
    // a null image and not an error.
    record.boolean(true).utf8(QStringLiteral("So What")).int32(0).int32(0).utf8(QString()).int32(0);
    const QByteArray bytes = "GAC+ INIT\n" + record.bytes();
    QSignalSpy results(m_client, &TunelinkClient::gacItem);
    for (int split = 1; split < bytes.size(); ++split) {
        QVERIFY2(m_peer->sendAndWaitRead(bytes.left(split), m_client), qPrintable(QString::number(split)));
        // Each earlier pass has added one result, so the count is split - 1 until the remaining
        // bytes are sent.
        QCOMPARE(results.count(), split - 1);
        m_peer->send(bytes.mid(split));
        QVERIFY(results.wait());
        const GACPtr gac = results.last().at(0).value<GACPtr>();
        QCOMPARE(gac->items().size(), 2);
        QCOMPARE(gac->items().at(0)->index(), 10);
        QCOMPARE(gac->items().at(0)->extras(), QStringList { QStringLiteral("extra") });
        QCOMPARE(gac->items().at(0)->image().pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(gac->items().at(1)->values(), QStringList { QStringLiteral("So What") });
        QVERIFY(gac->items().at(1)->image().isNull());
    }
}

// Covers both reasons for a KAR line. With the short interval two of them come unasked, which
// shows that the timer repeats. With an interval of an hour, the one line can only be the answer
// to KA.
void TestTunelinkClient::keepAlive()
{
    m_defaults->values().keepAliveInterval = 30;
    // The client from init() was built with the former interval, so a new one is made after each
    // change of the value.
    delete m_client;
    m_client = new TunelinkClient;
    connectClient();
    QCOMPARE(m_peer->takeLine(), QByteArray("KAR\n"));
    QCOMPARE(m_peer->takeLine(), QByteArray("KAR\n"));
    m_defaults->values().keepAliveInterval = 3600 * 1000;
    delete m_client;
    m_client = new TunelinkClient;
    connectClient();
    m_peer->send("KA\n");
    QCOMPARE(m_peer->takeLine(), QByteArray("KAR\n"));
}

void TestTunelinkClient::invalidRecordEndsConnection()
{
    connectClient();
    QSignalSpy lost(m_client, &TunelinkClient::disconnectedFromHost);
    QSignalSpy results(m_client, &TunelinkClient::gacItem);
    // Keeps 34 bytes of a header and lets -1 follow as the next 32-bit number. That makes the
    // record invalid rather than incomplete, so the client must give up at once instead of waiting
    // for more bytes.
    m_peer->send("GAC+ INIT\n" + TunelinkTest::gacHeader(0, false, false, 1, {}, 0, 1).bytes().left(34)
        + RecordWriter().int32(-1).bytes());
    QVERIFY(lost.wait());
    QVERIFY(!m_client->isConnected());
    // The client has to close the socket itself, as the peer does nothing to end the connection.
    QVERIFY(m_peer->waitForDisconnect());
    QCOMPARE(results.count(), 0);
    // The connection is lost like any other, so the client comes back.
    QVERIFY(m_peer->waitForConnection());
    QCOMPARE(m_peer->takeLine(), QByteArray("MVPI S 2.0.0.0 1\n"));
}

void TestTunelinkClient::reconnectsAfterLoss()
{
    connectClient();
    QSignalSpy lost(m_client, &TunelinkClient::disconnectedFromHost);
    // Created after the first connection is up, so it counts only the one the client makes on its
    // own.
    QSignalSpy connected(m_client, &TunelinkClient::connectedToHost);
    m_peer->closeConnection();
    QVERIFY(lost.wait());
    QVERIFY(m_peer->waitForConnection());
    QCOMPARE(m_peer->takeLine(), QByteArray("MVPI S 2.0.0.0 1\n"));
    QTRY_COMPARE(connected.count(), 1);
}

void TestTunelinkClient::disconnectSendsCloseAndStays()
{
    connectClient();
    QSignalSpy lost(m_client, &TunelinkClient::disconnectedFromHost);
    m_client->disconnectFromHost();
    // The closing line must still reach the peer, so it has to be written out before the socket is
    // closed.
    QCOMPARE(m_peer->takeLine(), QByteArray("close\n"));
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!m_client->isConnected());
    // No retry: the next connection is the one asked for.
    m_client->connectToHost(QStringLiteral("127.0.0.1"), m_peer->port());
    QVERIFY(m_peer->waitForConnection());
    // The two are the first connection and the one just requested; a retry of its own would have
    // added a third.
    QCOMPARE(m_peer->connectionCount(), 2);
}

// Commands given without a connection return false and are not queued. Disconnecting a client that
// was never connected must not keep it from connecting afterwards.
void TestTunelinkClient::writesDroppedWhileDown()
{
    QVERIFY(!m_client->sendLine(QStringLiteral("X PLAY")));
    QVERIFY(!m_client->gacPlusCommand(QStringLiteral("a"), {}, {}));
    m_client->disconnectFromHost();
    connectClient();
    // connectClient() has taken the greeting lines, so anything left here would be one of the
    // earlier commands sent late.
    QVERIFY(m_peer->pending().isEmpty());
}

void TestTunelinkClient::refusedConnectionIsRetried()
{
    // The port is noted first, because the peer has to come back on the same one for the client's
    // retries to find it.
    const quint16 port = m_peer->port();
    m_peer->stopListening();
    QSignalSpy failed(m_client, &TunelinkClient::couldNotConnect);
    QSignalSpy connected(m_client, &TunelinkClient::connectedToHost);
    m_client->connectToHost(QStringLiteral("127.0.0.1"), port);
    // Refused attempts go on after the delay until the server is back. Each attempt adds a
    // socket to the client and each wait a timer, so a third child means a second attempt.
    struct ChildCounter : QObject {
        int added = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::ChildAdded)
                ++added;
            // False lets the event go on to the client, so counting does not change its behaviour.
            return false;
        }
    } children;
    m_client->installEventFilter(&children);
    QTRY_VERIFY(children.added >= 3);
    m_client->removeEventFilter(&children);
    QVERIFY(m_peer->listenAgain(port));
    QVERIFY(connected.wait());
    QVERIFY(m_peer->waitForConnection());
    QCOMPARE(m_peer->takeLine(), QByteArray("MVPI S 2.0.0.0 1\n"));
    // A refused connection is retried without being reported as a failure, unlike the missing host
    // name in the next test.
    QCOMPARE(failed.count(), 0);
}

void TestTunelinkClient::noHostName()
{
    QSignalSpy failed(m_client, &TunelinkClient::couldNotConnect);
    m_client->connectToHost(QString(), 1);
    // wait() sees only signals emitted after it starts, so the failure must be reported from the
    // event loop and not within connectToHost().
    QVERIFY(failed.wait());
    QVERIFY(!m_client->isConnected());
}

QTEST_GUILESS_MAIN(TestTunelinkClient)
#include "tst_tunelinkclient.moc"
