/*
 * Exercises the binary switch handler on class 0x25: the read at the start, setting values and a
 * set that fails. The handler takes over a requested state at once and compares the next request
 * with that, not with what the device has confirmed. The tests therefore check signals directly
 * after setValue(), but wait for the frames and the node status.
 */
#include "handlerfixture.h"

#include "meshlink/handler/switchbinaryhandler.h"

using namespace Meshlink;

class TstSwitchBinaryHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startReadsState();
    void setValueFrames_data();
    void setValueFrames();
    void failedSetMarksNode();
};

void TstSwitchBinaryHandler::startReadsState()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    f.simNode->handler = [&](const QByteArray& c, bool) {
        if (c != QByteArray::fromHex("2502"))
            return false;
        f.simNode->sendPlain(QByteArray::fromHex("250363")); // any non-zero byte is on
        return true;
    };
    SwitchBinaryHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &SwitchBinaryHandler::valueChanged);
    QCOMPARE(h.name(), QStringLiteral("Binary Switch"));
    h.restart();
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(h.value());
    QCOMPARE(h.property("value").toBool(), true);
    QCOMPARE(f.node()->status(), Node::Responding);
    QCOMPARE(
        f.node()->specificHandlerData(0x25).toMap(), (QVariantMap { { QStringLiteral("value"), true } }));
    // A poll sends the same Get as the start.
    h.onPoll();
    QTRY_COMPARE(f.received(0x25), repeated(2, "2502"));
    QCOMPARE(changed.count(), 1);
}

void TstSwitchBinaryHandler::setValueFrames_data()
{
    QTest::addColumn<QList<bool>>("values");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::newRow("on") << QList<bool> { true } << QList<QByteArray> { QByteArray::fromHex("2501ff") };
    // The second call already sees the on state, though the first set has not completed, so both
    // frames go out.
    QTest::newRow("on then off") << QList<bool> { true,
        false } << QList<QByteArray> { QByteArray::fromHex("2501ff"), QByteArray::fromHex("250100") };
    // A new handler without a record starts as off, so off is no change.
    QTest::newRow("stored state: nothing") << QList<bool> { false } << QList<QByteArray>();
}

void TstSwitchBinaryHandler::setValueFrames()
{
    QFETCH(QList<bool>, values);
    QFETCH(QList<QByteArray>, frames);
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    SwitchBinaryHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &SwitchBinaryHandler::valueChanged);
    for (bool v : values)
        h.setValue(v);
    // One signal per set frame: a call that changes nothing gives neither.
    QCOMPARE(changed.count(), frames.size());
    // Every set is queued before the read, so the read arriving proves nothing else follows.
    h.get();
    QTRY_COMPARE(f.received(0x25), frames + QList<QByteArray> { QByteArray::fromHex("2502") });
    // True for the first row, false for the second. In the third a missing key would also read as
    // false.
    QCOMPARE(f.node()->specificHandlerData(0x25).toMap().value(QStringLiteral("value")).toBool(),
        values.last() && !frames.isEmpty());
}

void TstSwitchBinaryHandler::failedSetMarksNode()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    // Starts from the opposite status, so that the failed set has something to change.
    f.node()->setStatus(Node::Responding);
    f.sim->failTransmissionsTo(2);
    SwitchBinaryHandler h(f.node());
    f.wire(&h);
    h.setValue(true);
    QTRY_COMPARE(f.node()->status(), Node::NotResponding);
    QVERIFY(h.value()); // not rolled back
}

QTEST_GUILESS_MAIN(TstSwitchBinaryHandler)
#include "tst_switchbinaryhandler.moc"
