/*
 * Checks the handler for class 0x27, built directly on a node whose other side is simulated. The
 * mode can come from the record, from the device or from the caller, and the tests follow each way
 * through signal, frame and saved record; the last one covers the on and off broadcasts. Each test
 * opens the fixture, creates the handler and connects it with wire() before using it.
 */
#include "handlerfixture.h"

#include "meshlink/handler/switchallhandler.h"

using namespace Meshlink;

class TstSwitchAllHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void storedModeNeedsNoRead();
    void startReadsModeAndSaves();
    void setModeSavesOnCompletion();
    void broadcastOnOff();
};

void TstSwitchAllHandler::storedModeNeedsNoRead()
{
    HandlerFixture f(2, { 0x20, 0x27 });
    QVERIFY(f.open());
    // Stored ahead of restart(), which announces the mode from the record instead of reading it
    // from the device.
    f.node()->setSpecificHandlerData(0x27, QVariantMap { { QStringLiteral("switchAllMode"), 255 } });
    SwitchAllHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &SwitchAllHandler::modeChanged);
    QVERIFY(!h.canPoll());
    h.restart();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<quint8>(), quint8(255));
    // Neither the same mode again nor a poll has an effect.
    h.setMode(255);
    h.onPoll();
    QCOMPARE(changed.count(), 1);
    // A Basic Get queued behind proves that nothing of class 0x27 went out before it.
    h.queueCommand(2, 0, QByteArray::fromHex("2002"), true);
    QTRY_COMPARE(f.received(0x20).size(), 1);
    QVERIFY(f.received(0x27).isEmpty());
}

void TstSwitchAllHandler::startReadsModeAndSaves()
{
    HandlerFixture f(2, { 0x20, 0x27 });
    QVERIFY(f.open());
    f.simNode->handler = [&](const QByteArray& c, bool) {
        if (c != QByteArray::fromHex("2702"))
            return false;
        f.simNode->sendPlain(QByteArray::fromHex("270301"));
        return true;
    };
    SwitchAllHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &SwitchAllHandler::modeChanged);
    QCOMPARE(h.name(), QStringLiteral("Switch All"));
    h.restart();
    QTRY_COMPARE(h.mode(), quint8(1));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.node()->specificHandlerData(0x27).toMap(),
        (QVariantMap { { QStringLiteral("switchAllMode"), 1 } }));
    QCOMPARE(f.received(0x27), QList<QByteArray> { QByteArray::fromHex("2702") });
    // An unasked report changes nothing.
    f.simNode->sendPlain(QByteArray::fromHex("270302"));
    // The Basic Get is queued after the report was sent, so the report has had its turn once the
    // Get arrives.
    h.queueCommand(2, 0, QByteArray::fromHex("2002"), true);
    QTRY_COMPARE(f.received(0x20).size(), 1);
    QCOMPARE(h.mode(), quint8(1));
    QCOMPARE(changed.count(), 1);
}

void TstSwitchAllHandler::setModeSavesOnCompletion()
{
    HandlerFixture f(2, { 0x20, 0x27 });
    QVERIFY(f.open());
    SwitchAllHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &SwitchAllHandler::modeChanged);
    h.setMode(2);
    // The signal comes with the call itself, before the set has completed.
    QCOMPARE(changed.count(), 1);
    QVERIFY(!f.node()->specificHandlerData(0x27).isValid()); // saved only when the set completes
    QTRY_COMPARE(f.node()->specificHandlerData(0x27).toMap(),
        (QVariantMap { { QStringLiteral("switchAllMode"), 2 } }));
    QCOMPARE(f.received(0x27), QList<QByteArray> { QByteArray::fromHex("270102") });
    QCOMPARE(f.node()->status(), Node::Responding);
}

void TstSwitchAllHandler::broadcastOnOff()
{
    HandlerFixture f(2, { 0x20, 0x27 });
    QVERIFY(f.open());
    SwitchAllHandler h(f.node());
    f.wire(&h);
    // Drops earlier requests, so that entries 0 and 1 below are the two broadcasts.
    f.sim->clearRequests();
    h.switchAllOn();
    h.switchAllOff();
    QTRY_COMPARE(f.sim->requestsFor(0x13).size(), 2);
    // After two skipped bytes come the destination ff in place of node 2, the length 02 and the
    // command, 2704 for on and 2705 for off.
    QCOMPARE(f.sim->requestsFor(0x13).at(0).mid(2, 4), QByteArray::fromHex("ff022704"));
    QCOMPARE(f.sim->requestsFor(0x13).at(1).mid(2, 4), QByteArray::fromHex("ff022705"));
}

QTEST_GUILESS_MAIN(TstSwitchAllHandler)
#include "tst_switchallhandler.moc"
