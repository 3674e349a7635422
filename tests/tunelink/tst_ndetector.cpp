/*
 * Drives the detector over real UDP sockets on the loopback address and checks both directions of
 * the discovery exchange. The query must match byte for byte; the answers, well formed or not, are
 * judged by the tunelinkFound signal and by the detector's table of instances. Each test and each
 * data row gets its own detector and responder, so the table starts empty. The responder has to be
 * bound before the detector is made, because its port is what the defaults hand on.
 */
#include "mediaserverpeer.h"
#include "ndetector.h"
#include "ninstance.h"

#include <QUdpSocket>
#include <QtTest>

using Nortavex::NDetector;

namespace
{

// Puts the text's length before it as four little-endian bytes. "S.Tunelink box 1" has 16
// characters, so its datagram starts with 10 00 00 00 in hex and is 20 bytes long.
QByteArray answer(const QByteArray& text)
{
    QByteArray datagram(4, '\0');
    qToLittleEndian<quint32>(quint32(text.size()), reinterpret_cast<uchar*>(datagram.data()));
    return datagram + text;
}

} // namespace

// The discovery responder is a UDP socket on 127.0.0.1; the detector sends its query there by
// unicast instead of to the group.
class TestNDetector : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void queryBytes();
    void answers_data();
    void answers();
    void sameHostEveryQuery();

private:
    // Waits for the detector's query and answers it with each datagram in turn.
    bool answerQuery(const QList<QByteArray>& datagrams);

    TestDefaults* m_defaults = nullptr;
    QUdpSocket* m_responder = nullptr;
    NDetector* m_detector = nullptr;
};

void TestNDetector::init()
{
    m_defaults = new TestDefaults;
    m_responder = new QUdpSocket;
    // Port 0 lets the system choose a free port, which localPort() can tell only after the bind.
    QVERIFY(m_responder->bind(QHostAddress(QHostAddress::LocalHost), 0));
    m_defaults->values().discoveryPort = m_responder->localPort();
    m_detector = new NDetector;
    QVERIFY(m_detector->start());
}

// Deletes in reverse order of creation, so the detector goes while its responder and defaults
// still exist.
void TestNDetector::cleanup()
{
    delete m_detector;
    delete m_responder;
    delete m_defaults;
}

// Gives false if the query could not be sent or did not arrive within five seconds. One query is
// read per call, and the answers go to the address and port it came from, in the order of the
// list.
bool TestNDetector::answerQuery(const QList<QByteArray>& datagrams)
{
    if (!m_detector->findTLs())
        return false;
    // Waits with the event loop turning, so the other side's timers and sockets run meanwhile.
    if (!QTest::qWaitFor([this] { return m_responder->hasPendingDatagrams(); }, 5000))
        return false;
    QHostAddress from;
    quint16 port = 0;
    QByteArray query(int(m_responder->pendingDatagramSize()), '\0');
    m_responder->readDatagram(query.data(), query.size(), &from, &port);
    for (const QByteArray& datagram : datagrams)
        m_responder->writeDatagram(datagram, from, port);
    return true;
}

void TestNDetector::queryBytes()
{
    QVERIFY(m_detector->findTLs());
    QTRY_VERIFY(m_responder->hasPendingDatagrams());
    QByteArray query(int(m_responder->pendingDatagramSize()), '\0');
    m_responder->readDatagram(query.data(), query.size());
    // The length 0x0f is 15: the 14 characters of the command and its closing zero byte, which
    // makes 19 bytes with the prefix. The literal is split because a hex escape would take the C
    // that follows as one more digit.
    QCOMPARE(query,
        QByteArray("\x0f\x00\x00\x00"
                   "C.GETLISTENERS\x00",
            19));
}

// A port of -1 marks a datagram that must be ignored. It differs from port 0, which is what an
// accepted answer gets when its port is not a number.
void TestNDetector::answers_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("valid") << answer("S.Tunelink media.local 20003") << QStringLiteral("media.local")
                           << 20003;
    // The size of 35 is given because the text holds a zero byte, at which a plain C string would
    // end. The length prefix counts all 35, yet only the 25 characters before the zero are parsed.
    QTest::newRow("text ends at zero byte") << answer(QByteArray("S.Tunelink 10.0.0.5 52199\0junk here", 35))
                                            << QStringLiteral("10.0.0.5") << 52199;
    QTest::newRow("port not a number") << answer("S.Tunelink box abc") << QStringLiteral("box") << 0;
    QTest::newRow("length 0, empty text") << answer("") << QString() << -1;
    QTest::newRow("three bytes") << QByteArray("\x00\x00\x00", 3) << QString() << -1;
    QTest::newRow("two spaces") << answer("S.Tunelink  box 1") << QString() << -1;
    QTest::newRow("wrong kind") << answer("S.tunelink box 1") << QString() << -1;
    QTest::newRow("four fields") << answer("S.Tunelink box 1 2") << QString() << -1;
    // Overwrites the lowest length byte: 0x20 claims 32 bytes and the next row's 0x02 claims 2,
    // where 16 follow. The length must match exactly in both directions.
    QTest::newRow("length too long") << answer("S.Tunelink box 1").replace(0, 1, "\x20") << QString() << -1;
    QTest::newRow("length too short") << answer("S.Tunelink box 1").replace(0, 1, "\x02") << QString() << -1;
}

void TestNDetector::answers()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, host);
    QFETCH(int, port);
    QSignalSpy found(m_detector, &NDetector::tunelinkFound);
    // A valid answer after the one under test shows that the first has been dealt with.
    QVERIFY(answerQuery({ datagram, answer("S.Tunelink sentinel 1") }));
    QTRY_VERIFY(!found.isEmpty() && found.last().at(0).toString() == QLatin1String("sentinel"));
    // For an ignored datagram the sentinel alone may have been signalled and stored.
    if (port < 0) {
        QCOMPARE(found.count(), 1);
        QCOMPARE(m_detector->instances().size(), 1);
        return;
    }
    QCOMPARE(found.count(), 2);
    QCOMPARE(found.at(0).at(0).toString(), host);
    QCOMPARE(found.at(0).at(1).value<quint16>(), quint16(port));
    QVERIFY(m_detector->instances().contains(host));
    QCOMPARE(m_detector->instances().value(host)->kindName(), QStringLiteral("Tunelink"));
}

// The signal comes for every answer and carries the port just received, even for a known host. The
// stored instance is not replaced or updated: it still has 20003 after the answer with 30000.
void TestNDetector::sameHostEveryQuery()
{
    QSignalSpy found(m_detector, &NDetector::tunelinkFound);
    QVERIFY(answerQuery({ answer("S.Tunelink media.local 20003") }));
    QTRY_COMPARE(found.count(), 1);
    QVERIFY(answerQuery({ answer("S.Tunelink media.local 20003") }));
    QTRY_COMPARE(found.count(), 2);
    QVERIFY(answerQuery({ answer("S.Tunelink media.local 30000") }));
    QTRY_COMPARE(found.count(), 3);
    QCOMPARE(found.at(1).at(1).value<quint16>(), quint16(20003));
    QCOMPARE(found.at(2).at(1).value<quint16>(), quint16(30000));
    QCOMPARE(m_detector->instances().size(), 1);
    QCOMPARE(m_detector->instances().value(QStringLiteral("media.local"))->port(), quint16(20003));
}

QTEST_GUILESS_MAIN(TestNDetector)
#include "tst_ndetector.moc"
