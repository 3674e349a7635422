/*
 * Checks that BatteryHandler reads the level when started, reads it again when polled, and stores
 * only reports it can use. The first test wires the handler to the fixture and lets the simulated
 * device answer 8002 with 8003 and a level. The second passes incoming reports to onCommand
 * itself, so that it can check the return value as well as the stored state.
 */
#include "handlerfixture.h"

#include "meshlink/handler/batteryhandler.h"

using namespace Meshlink;

class TstBatteryHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startReadsLevel_data();
    void startReadsLevel();
    void reports_data();
    void reports();
};

void TstBatteryHandler::startReadsLevel_data()
{
    QTest::addColumn<int>("capability");
    QTest::newRow("listening") << 0xD3;
    // Unlike BasicHandler, this handler queues its read for a sleeping node too, so both rows
    // expect the same frames.
    QTest::newRow("sleeping: read queued all the same") << 0x53;
}

void TstBatteryHandler::startReadsLevel()
{
    QFETCH(int, capability);
    HandlerFixture f(3, { 0x20, 0x80 }, quint8(capability), 0x16);
    QVERIFY(f.open());
    f.simNode->handler = [&](const QByteArray& c, bool) {
        if (c != QByteArray::fromHex("8002"))
            return false;
        f.simNode->sendPlain(QByteArray::fromHex("800342"));
        return true;
    };
    BatteryHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &BatteryHandler::valueChanged);
    QCOMPARE(h.name(), QStringLiteral("Battery"));
    h.restart();
    QTRY_VERIFY(h.isValid());
    QCOMPARE(h.value(), quint8(0x42));
    // onPoll sends a second 8002, and its answer again carries 0x42.
    h.onPoll();
    QTRY_COMPARE(f.received(0x80), repeated(2, "8002"));
    QTRY_COMPARE(changed.count(), 1); // the same level again, by two paths, announced once
}

void TstBatteryHandler::reports_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("level");
    // The frame has class and command but no level byte, so it is refused and the level stays at
    // its initial 0.
    QTest::newRow("two bytes refused") << QByteArray::fromHex("8003") << false << 0;
    QTest::newRow("0xFF stored as given") << QByteArray::fromHex("8003ff") << true << 0xFF;
    QTest::newRow("other class") << QByteArray::fromHex("200364") << false << 0;
}

void TstBatteryHandler::reports()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, valid);
    QFETCH(int, level);
    HandlerFixture f(3, { 0x20, 0x80 });
    QVERIFY(f.open());
    BatteryHandler h(f.node());
    // Starts as the opposite of the expected result, so the comparison can pass only if onCommand
    // has run.
    bool consumed = !valid;
    QSignalSpy arrived(f.controller, &Controller::toApp);
    QObject::connect(f.controller, &Controller::toApp, &h, [&](CommandPtr c) { consumed = h.onCommand(c); });
    f.simNode->sendPlain(report);
    QTRY_COMPARE(arrived.count(), 1);
    QCOMPARE(consumed, valid);
    QCOMPARE(h.isValid(), valid);
    QCOMPARE(int(h.value()), level);
}

QTEST_GUILESS_MAIN(TstBatteryHandler)
#include "tst_batteryhandler.moc"
