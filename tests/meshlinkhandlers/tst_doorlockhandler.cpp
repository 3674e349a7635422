/*
 * Covers DoorLockHandler: the mode names, the parsing of reports, the read at start, and setting
 * the mode with and without an acknowledgement. A set over the network changes the stored mode
 * once the node has acknowledged it, while a report changes it at once and also makes it valid.
 * Both paths update the node's status, so the tests put that status in a known state wherever the
 * change matters. Frames use class 0x62 with 01 for set, 02 for get and 03 for report.
 */
#include "handlerfixture.h"

#include "meshlink/handler/doorlockhandler.h"

using namespace Meshlink;

class TstDoorLockHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void modeNames_data();
    void modeNames();
    void reports_data();
    void reports();
    void startReadsMode();
    void setAnnouncedOnAcknowledge();
    void failedSetKeepsMode();
};

void TstDoorLockHandler::modeNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("00") << 0x00 << QStringLiteral("Door Unsecured");
    QTest::newRow("01") << 0x01 << QStringLiteral("Door Unsecured with timeout");
    QTest::newRow("10") << 0x10 << QStringLiteral("Door Unsecured for inside Door Handles");
    QTest::newRow("11") << 0x11 << QStringLiteral("Door Unsecured for inside Door Handles with timeout");
    QTest::newRow("20") << 0x20 << QStringLiteral("Door Unsecured for outside Door Handles");
    QTest::newRow("21") << 0x21 << QStringLiteral("Door Unsecured for outside Door Handles with timeout");
    QTest::newRow("FF") << 0xFF << QStringLiteral("Door Secured");
    // 0x02 lies between known modes but is not one itself, so it takes the fallback text.
    QTest::newRow("02") << 0x02 << QStringLiteral("Unknown");
}

void TstDoorLockHandler::modeNames()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QCOMPARE(DoorLockHandler::lockModeName(quint8(mode)), text);
}

void TstDoorLockHandler::reports_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("taken");
    QTest::newRow("secured") << QByteArray::fromHex("6203ff00000000") << true;
    // One byte shorter than the row above; the mode byte is present, yet the whole report is
    // refused.
    QTest::newRow("six bytes refused") << QByteArray::fromHex("6203ff000000") << false;
}

void TstDoorLockHandler::reports()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, taken);
    HandlerFixture f(4, { 0x20, 0x62 });
    QVERIFY(f.open());
    // Starting from NotResponding shows that an accepted report marks the node as Responding and a
    // refused one leaves the status alone.
    f.node()->setStatus(Node::NotResponding);
    DoorLockHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &DoorLockHandler::lockModeChanged);
    QSignalSpy arrived(f.controller, &Controller::toApp);
    f.simNode->sendPlain(report);
    f.simNode->sendPlain(report); // the same again
    QTRY_COMPARE(arrived.count(), 2);
    QCOMPARE(h.isValid(), taken);
    // Two equal reports arrive, but the second changes nothing, so one signal is expected.
    QCOMPARE(changed.count(), taken ? 1 : 0);
    QCOMPARE(h.lockMode(), quint8(taken ? 0xFF : 0));
    QCOMPARE(f.node()->status(), taken ? Node::Responding : Node::NotResponding);
}

void TstDoorLockHandler::startReadsMode()
{
    HandlerFixture f(4, { 0x20, 0x62 }, 0x53, 0x16); // sleeping: read all the same
    QVERIFY(f.open());
    f.simNode->handler = [&](const QByteArray& c, bool) {
        if (c != QByteArray::fromHex("6202"))
            return false;
        // The third byte, 0x21, is the mode that the test expects back.
        f.simNode->sendPlain(QByteArray::fromHex("620321000000fe"));
        return true;
    };
    DoorLockHandler h(f.node());
    f.wire(&h);
    QCOMPARE(h.name(), QStringLiteral("Door Lock"));
    h.restart();
    QTRY_VERIFY(h.isValid());
    QCOMPARE(h.lockMode(), quint8(0x21));
    QCOMPARE(f.received(0x62), QList<QByteArray> { QByteArray::fromHex("6202") });
}

void TstDoorLockHandler::setAnnouncedOnAcknowledge()
{
    HandlerFixture f(4, { 0x20, 0x62 });
    QVERIFY(f.open());
    DoorLockHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &DoorLockHandler::lockModeChanged);
    h.setLockMode(0); // the stored mode: sent all the same, announces nothing
    h.setLockMode(0xFF);
    QCOMPARE(h.lockMode(), quint8(0)); // untouched until acknowledged
    QCOMPARE(changed.count(), 0);
    // Both sets have to pass through the queue; the first leaves the mode at 0, so the single
    // signal belongs to 0xFF.
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(h.lockMode(), quint8(0xFF));
    // An acknowledgement proves that the command arrived, not what state the lock is in, so the
    // mode stays invalid until a report comes.
    QVERIFY(!h.isValid());
    QCOMPARE(f.received(0x62),
        (QList<QByteArray> { QByteArray::fromHex("620100"), QByteArray::fromHex("6201ff") }));
    QCOMPARE(f.node()->status(), Node::Responding);
    // With false as second argument the mode changes and is announced inside the call, and the
    // device still has just the two earlier frames.
    h.setLockModeInternal(0x10, false); // local only
    QCOMPARE(changed.count(), 2);
    QCOMPARE(f.received(0x62).size(), 2);
}

void TstDoorLockHandler::failedSetKeepsMode()
{
    HandlerFixture f(4, { 0x20, 0x62 });
    QVERIFY(f.open());
    // Starts as Responding so that the switch to NotResponding after the failed set is visible.
    f.node()->setStatus(Node::Responding);
    f.sim->failTransmissionsTo(4);
    DoorLockHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &DoorLockHandler::lockModeChanged);
    // The failure is logged when the transmission result comes back, so the message has to be
    // expected before the set is queued.
    QTest::ignoreMessage(QtDebugMsg, "DoorLockHandler::setLockModeInternal / Failed to set lock mode");
    h.setLockMode(0xFF);
    QTRY_COMPARE(f.node()->status(), Node::NotResponding);
    // The mode was not changed in advance, so a failed set has nothing to roll back.
    QCOMPARE(h.lockMode(), quint8(0));
    QCOMPARE(changed.count(), 0);
}

QTEST_GUILESS_MAIN(TstDoorLockHandler)
#include "tst_doorlockhandler.moc"
