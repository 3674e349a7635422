/*
 * Checks the frames ConfigurationHandler builds for set, the values it emits from reports, and its
 * behaviour around polling and sleeping nodes. The handler announces a value through onGetValue,
 * with the parameter number first and the value second. Frames start with class 0x70, then 04 for
 * set, 05 for get or 06 for report, then the parameter.
 */
#include "handlerfixture.h"

#include "meshlink/handler/configurationhandler.h"

using namespace Meshlink;

class TstConfigurationHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void setFrames_data();
    void setFrames();
    void reports_data();
    void reports();
    void getAnnouncedTwice();
    void sleepingNodeGetSendsNothing();
};

void TstConfigurationHandler::setFrames_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("useDefault");
    QTest::addColumn<QByteArray>("frame");
    // Parameter 03, size 02, then the value in big-endian order: 300 is 0x012c.
    QTest::newRow("two bytes") << 3 << 300 << 2 << false << QByteArray::fromHex("70040302012c");
    // The flag is the top bit of the size byte, so size 4 becomes 0x84; the value is still sent in
    // its four bytes.
    QTest::newRow("default flag") << 3 << 1 << 4 << true << QByteArray::fromHex("7004038400000001");
}

void TstConfigurationHandler::setFrames()
{
    QFETCH(int, parameter);
    QFETCH(int, value);
    QFETCH(int, size);
    QFETCH(bool, useDefault);
    QFETCH(QByteArray, frame);
    HandlerFixture f(5, { 0x20, 0x70 });
    QVERIFY(f.open());
    ConfigurationHandler h(f.node());
    f.wire(&h);
    QVERIFY(!h.canPoll());
    QVERIFY(h.name().isEmpty());
    // Counts what the handler asks to send. restart and onPoll must add nothing, so the set is the
    // sole frame the device receives.
    QSignalSpy queued(&h, &ICommandClassHandler::queue);
    h.restart();
    h.onPoll();
    QCOMPARE(queued.count(), 0);
    h.set(quint8(parameter), value, quint8(size), useDefault);
    QTRY_COMPARE(f.received(0x70), QList<QByteArray> { frame });
}

void TstConfigurationHandler::reports_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<quint32>("value");
    // A one-byte value is sign-extended to 32 bits: 0xff is -1, which reads as 4294967295 when
    // unsigned.
    QTest::newRow("all bits set") << QByteArray::fromHex("70060501ff") << 1 << quint32(4294967295u);
    // Refused for its size alone: the three value bytes it promises are all there.
    QTest::newRow("size 3 refused") << QByteArray::fromHex("70060503000000") << 0 << quint32(0);
}

void TstConfigurationHandler::reports()
{
    QFETCH(QByteArray, report);
    QFETCH(int, emitted);
    QFETCH(quint32, value);
    HandlerFixture f(5, { 0x20, 0x70 });
    QVERIFY(f.open());
    ConfigurationHandler h(f.node());
    f.wire(&h);
    QSignalSpy got(&h, &ConfigurationHandler::onGetValue);
    QSignalSpy arrived(f.controller, &Controller::toApp);
    f.simNode->sendPlain(report);
    // Waiting for the arrival first gives the zero in the refused row a meaning: the report came
    // in and was dropped, not merely late.
    QTRY_COMPARE(arrived.count(), 1);
    QCOMPARE(got.count(), emitted);
    if (emitted) {
        QCOMPARE(got.at(0).at(0).value<quint8>(), quint8(5));
        QCOMPARE(got.at(0).at(1).value<quint32>(), value);
    }
}

void TstConfigurationHandler::getAnnouncedTwice()
{
    HandlerFixture f(5, { 0x20, 0x70 });
    QVERIFY(f.open());
    f.simNode->handler = [&](const QByteArray& c, bool) {
        if (c != QByteArray::fromHex("700507"))
            return false;
        f.simNode->sendPlain(QByteArray::fromHex("700607020102"));
        return true;
    };
    ConfigurationHandler h(f.node());
    f.wire(&h);
    QSignalSpy got(&h, &ConfigurationHandler::onGetValue);
    h.get(7);
    // One reply gives two signals, as it reaches both the pending get and onCommand, and an equal
    // value is not filtered out here as it is in BasicHandler.
    QTRY_COMPARE(got.count(), 2);
    for (const QList<QVariant>& args : got) {
        QCOMPARE(args.at(0).value<quint8>(), quint8(7));
        QCOMPARE(args.at(1).value<quint32>(), quint32(0x0102));
    }
}

void TstConfigurationHandler::sleepingNodeGetSendsNothing()
{
    HandlerFixture f(5, { 0x20, 0x70 }, 0x53, 0x16);
    QVERIFY(f.open());
    ConfigurationHandler h(f.node());
    // The handler is not wired to the fixture; the spy on queue is enough to show that get stops
    // before it asks for a transmission.
    QSignalSpy queued(&h, &ICommandClassHandler::queue);
    QTest::ignoreMessage(QtDebugMsg, "Configuration::get / node not awake.  5 0");
    h.get(7);
    QCOMPARE(queued.count(), 0);
}

QTEST_GUILESS_MAIN(TstConfigurationHandler)
#include "tst_configurationhandler.moc"
