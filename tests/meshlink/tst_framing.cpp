#include "meshlink/controller.h"
#include "meshlink/serialapi/framing.h"
#include "meshlink/transports/rs232transport.h"
#include "ptypeer.h"

#include <QSignalSpy>
#include <QtTest>

using Meshlink::Framing;

typedef QList<QByteArray> Chunks;

class TstFraming : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Meshlink::registerMetaTypes(); }
    void init();
    void cleanup();
    void receiveChunks_data();
    void receiveChunks();
    void receiveOverThePort();
    void send_data();
    void send();
    void sendWithoutTransport();
    void injectFrame();
    void checksum();

private:
    PtyPeer* m_peer = nullptr;
    Meshlink::RS232Transport* m_transport = nullptr;
    Framing* m_framing = nullptr;
};

void TstFraming::init()
{
    m_peer = new PtyPeer;
    QVERIFY(m_peer->isOpen());
    m_transport = new Meshlink::RS232Transport(m_peer->slaveName(), nullptr);
    QVERIFY(m_transport->open());
    m_framing = new Framing;
    m_framing->setTransport(m_transport);
}

void TstFraming::cleanup()
{
    delete m_framing;
    delete m_transport;
    delete m_peer;
}

void TstFraming::receiveChunks_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<Chunks>("payloads");
    QTest::addColumn<int>("acks");

    QTest::newRow("ack nak can") << Chunks { QByteArray::fromHex("061518") }
                                 << QList<int> { 0x06, 0x15, 0x18 } << Chunks { {}, {}, {} } << 0;
    QTest::newRow("one frame") << Chunks { QByteArray::fromHex("01030015e9") } << QList<int> { 0x01 }
                               << Chunks { QByteArray::fromHex("0015") } << 1;
    QTest::newRow("ack then frame") << Chunks { QByteArray::fromHex("06010301 15e8") }
                                    << QList<int> { 0x06, 0x01 } << Chunks { {}, QByteArray::fromHex("0115") }
                                    << 1;
    QTest::newRow("two frames in one chunk")
        << Chunks { QByteArray::fromHex("01030015e901040113 01e8") } << QList<int> { 0x01, 0x01 }
        << Chunks { QByteArray::fromHex("0015"), QByteArray::fromHex("011301") } << 2;
    QTest::newRow("split over three chunks")
        << Chunks { QByteArray::fromHex("01"), QByteArray::fromHex("0300"), QByteArray::fromHex("15e9") }
        << QList<int> { 0x01 } << Chunks { QByteArray::fromHex("0015") } << 1;
    QTest::newRow("bad checksum drops the frames behind it")
        << Chunks { QByteArray::fromHex("0103001500") + QByteArray::fromHex("01030015e9") } << QList<int> {}
        << Chunks {} << 0;
    QTest::newRow("garbage drops the buffer, the next chunk parses")
        << Chunks { QByteArray::fromHex("5501030015e9"), QByteArray::fromHex("01030015e9") }
        << QList<int> { 0x01 } << Chunks { QByteArray::fromHex("0015") } << 1;
    QTest::newRow("short frame waits")
        << Chunks { QByteArray::fromHex("010300") } << QList<int> {} << Chunks {} << 0;
    QTest::newRow("LEN 0 never passes")
        << Chunks { QByteArray::fromHex("0100"), QByteArray::fromHex("01030015e9") } << QList<int> { 0x01 }
        << Chunks { QByteArray::fromHex("0015") } << 1;
    QTest::newRow("LEN 1 is an empty payload")
        << Chunks { QByteArray::fromHex("0101fe") } << QList<int> { 0x01 } << Chunks { QByteArray() } << 1;
}

void TstFraming::receiveChunks()
{
    QFETCH(Chunks, chunks);
    QFETCH(QList<int>, types);
    QFETCH(Chunks, payloads);
    QFETCH(int, acks);

    QSignalSpy spy(m_framing, &Framing::receive);
    for (const QByteArray& chunk : chunks)
        m_framing->onReceived(chunk);
    QCOMPARE(spy.count(), types.size());
    for (int i = 0; i < types.size(); ++i) {
        QCOMPARE(int(spy.at(i).at(0).value<Framing::FrameTypes>()), types.at(i));
        QCOMPARE(spy.at(i).at(1).toByteArray(), payloads.at(i));
    }
    if (acks > 0)
        QCOMPARE(m_peer->take(acks), QByteArray(acks, char(0x06)));
    QVERIFY(!m_peer->waitForBytes(1, 50));
}

void TstFraming::receiveOverThePort()
{
    QSignalSpy spy(m_framing, &Framing::receive);
    m_peer->write(QByteArray::fromHex("0601030115e8"));
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).value<Framing::FrameTypes>(), Framing::ACK);
    QCOMPARE(spy.at(1).at(1).toByteArray(), QByteArray::fromHex("0115"));
    QCOMPARE(m_peer->take(1), QByteArray::fromHex("06"));
}

void TstFraming::send_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("wire");

    QByteArray longest(200, char(0x11));
    QByteArray longestWire = QByteArray::fromHex("01c9") + longest;
    longestWire.append(char(Framing::checksum(longestWire, 1, -1)));
    QTest::newRow("ack") << int(Framing::ACK) << QByteArray() << true << QByteArray::fromHex("06");
    QTest::newRow("nak") << int(Framing::NAK) << QByteArray() << true << QByteArray::fromHex("15");
    QTest::newRow("can") << int(Framing::CAN) << QByteArray() << true << QByteArray::fromHex("18");
    QTest::newRow("data") << int(Framing::SOF) << QByteArray::fromHex("0015") << true
                          << QByteArray::fromHex("01030015e9");
    QTest::newRow("200 bytes") << int(Framing::SOF) << longest << true << longestWire;
    QTest::newRow("201 bytes refused")
        << int(Framing::SOF) << QByteArray(201, char(0x11)) << false << QByteArray();
}

void TstFraming::send()
{
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    QFETCH(bool, result);
    QFETCH(QByteArray, wire);
    QCOMPARE(m_framing->send(Framing::FrameTypes(type), payload), result);
    if (!wire.isEmpty())
        QCOMPARE(m_peer->take(wire.size()), wire);
    QVERIFY(!m_peer->waitForBytes(1, 50));
}

void TstFraming::sendWithoutTransport()
{
    Framing framing;
    QVERIFY(!framing.send(Framing::ACK));
    // A transport deleted behind the frame layer's back is never used.
    auto* transport = new Meshlink::RS232Transport(m_peer->slaveName(), nullptr);
    framing.setTransport(transport);
    delete transport;
    QVERIFY(!framing.send(Framing::SOF, QByteArray::fromHex("0015")));
}

void TstFraming::injectFrame()
{
    QSignalSpy spy(m_framing, &Framing::receive);
    m_framing->injectFrame(Framing::SOF, QByteArray::fromHex("000400"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toByteArray(), QByteArray::fromHex("000400"));
    QVERIFY(!m_peer->waitForBytes(1, 50));
}

void TstFraming::checksum()
{
    QCOMPARE(Framing::checksum(QByteArray::fromHex("01030015"), 1, -1), quint8(0xE9));
    QCOMPARE(Framing::checksum(QByteArray(), 0, 0), quint8(0xFF));
}

QTEST_GUILESS_MAIN(TstFraming)
#include "tst_framing.moc"
