/*
 * Runs BasicHandler against a simulated node and checks the frames that node receives, the stored
 * value, its validity flag and the valueChanged signal. Commands pass from the handler through the
 * fixture to simNode, and the node's reports come back through the controller's toApp signal. Each
 * test opens its own fixture before it builds the handler, so no state passes between tests.
 * Frames are written in hex: class 0x20, then 01 for set, 02 for get or 03 for report, then the
 * value.
 */
#include "handlerfixture.h"

#include "meshlink/handler/basichandler.h"

using namespace Meshlink;

class TstBasicHandler : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls initTestCase once before the first test, so the registration is done before any
    // spy has to record a signal.
    void initTestCase() { registerMetaTypes(); }
    void startReadsValueOnce();
    void repeatedReportOnlyValidates();
    void setValueSendsAndAnnounces_data();
    void setValueSendsAndAnnounces();
    void deviceSetAndGetNotConsumed_data();
    void deviceSetAndGetNotConsumed();
    void sleepingNode();
};

void TstBasicHandler::startReadsValueOnce()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    f.simNode->handler = [&](const QByteArray& c, bool) {
        if (c != QByteArray::fromHex("2002"))
            return false;
        f.simNode->sendPlain(QByteArray::fromHex("200363"));
        return true;
    };
    BasicHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &BasicHandler::valueChanged);
    QCOMPARE(h.name(), QStringLiteral("Basic"));
    // restart sends a get of its own, which is why two 2002 frames are expected after the explicit
    // get below.
    h.restart();
    QTRY_VERIFY(h.isValid());
    QCOMPARE(h.value(), quint8(0x63));
    // The reply reaches both the get and onCommand: announced once.
    h.get();
    QTRY_COMPARE(f.received(0x20).size(), 2);
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<quint8>(), quint8(0x63));
    QCOMPARE(f.received(0x20), repeated(2, "2002"));
}

void TstBasicHandler::repeatedReportOnlyValidates()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    BasicHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &BasicHandler::valueChanged);
    QVERIFY(!h.isValid());
    f.simNode->sendPlain(QByteArray::fromHex("200300")); // the stored value, unasked
    // The report carries 00, which the handler already holds, so it becomes valid without a
    // signal; the ff sent next differs and is announced.
    QTRY_VERIFY(h.isValid());
    QCOMPARE(changed.count(), 0);
    f.simNode->sendPlain(QByteArray::fromHex("2003ff"));
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(h.value(), quint8(0xFF));
}

// QTest finds this function by its _data suffix and runs the matching test once per row.
void TstBasicHandler::setValueSendsAndAnnounces_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("send");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::newRow("new value sent") << 0x63 << true << QList<QByteArray> { QByteArray::fromHex("200163") };
    QTest::newRow("new value kept local") << 0x63 << false << QList<QByteArray>();
    QTest::newRow("stored value: nothing") << 0 << true << QList<QByteArray>();
}

void TstBasicHandler::setValueSendsAndAnnounces()
{
    QFETCH(int, value);
    QFETCH(bool, send);
    QFETCH(QList<QByteArray>, frames);
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    BasicHandler h(f.node());
    f.wire(&h);
    QSignalSpy changed(&h, &BasicHandler::valueChanged);
    QSignalSpy sent(f.simNode, &SimNode::commandReceived);
    // The stored value starts at 0: setting 0x63 gives one signal whether it is sent or not, and
    // setting 0 gives none.
    h.setValue(quint8(value), send);
    // Announced at once, before the device has answered anything.
    QCOMPARE(changed.count(), frames.isEmpty() && value == 0 ? 0 : 1);
    QCOMPARE(h.value(), quint8(value));
    // Setting a value does not make it valid; in these tests that takes a report from the device.
    QVERIFY(!h.isValid());
    if (!frames.isEmpty())
        QTRY_COMPARE(f.received(0x20), frames);
    // A Basic Get afterwards proves the queue has run dry: no set slipped in before it.
    h.get();
    QTRY_COMPARE(f.received(0x20), frames + QList<QByteArray> { QByteArray::fromHex("2002") });
}

void TstBasicHandler::deviceSetAndGetNotConsumed_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("basic set") << QByteArray::fromHex("2001ff");
    QTest::newRow("basic get") << QByteArray::fromHex("2002");
    // This frame ends after the command byte, so there is no value to store.
    QTest::newRow("short report") << QByteArray::fromHex("2003");
}

void TstBasicHandler::deviceSetAndGetNotConsumed()
{
    QFETCH(QByteArray, command);
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    BasicHandler h(f.node());
    QSignalSpy changed(&h, &BasicHandler::valueChanged);
    // Starts as true so that the false checked below has to come from onCommand.
    bool consumed = true;
    QSignalSpy arrived(f.controller, &Controller::toApp);
    // Connected by hand instead of through wire, because the test needs the return value of
    // onCommand.
    QObject::connect(f.controller, &Controller::toApp, &h, [&](CommandPtr c) { consumed = h.onCommand(c); });
    f.simNode->sendPlain(command);
    QTRY_COMPARE(arrived.count(), 1);
    QVERIFY(!consumed);
    QVERIFY(!h.isValid());
    QCOMPARE(changed.count(), 0);
}

void TstBasicHandler::sleepingNode()
{
    // The last two arguments, 0x53 and 0x16, describe a sleeping node.
    HandlerFixture f(2, { 0x20, 0x25 }, 0x53, 0x16);
    QVERIFY(f.open());
    BasicHandler h(f.node());
    f.wire(&h);
    // ignoreMessage must be set up before the call that logs, and the test fails if the message
    // does not appear.
    QTest::ignoreMessage(QtDebugMsg, "BasicHandler::get / node not awake.  2 0");
    h.get();
    h.onPoll();
    h.restart();
    QSignalSpy changed(&h, &BasicHandler::valueChanged);
    h.setValue(0x10);
    QCOMPARE(changed.count(), 1);
    // The set is the sole frame received: get, onPoll and restart above sent no 2002 to the
    // sleeping node.
    QTRY_COMPARE(f.received(0x20), QList<QByteArray> { QByteArray::fromHex("200110") });
}

QTEST_GUILESS_MAIN(TstBasicHandler)
#include "tst_basichandler.moc"
