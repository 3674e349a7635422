/*
 * Tests what ICommandClassHandler gives its subclasses: loading and saving of poll settings, the
 * poll timer, and the queueing of commands with callbacks. ProbeHandler fills in the virtual
 * methods with the least code and counts polls, so the results come from the base class. The
 * settings live in the node's handler data under the command class id, and restart loads them, so
 * the stored data must be set before that call. The callback tests also wire the handler to the
 * fixture, since without that nothing would carry the queued commands to the simulated node.
 */
#include "handlerfixture.h"

#include "meshlink/handler/icommandclasshandler.h"

using namespace Meshlink;

namespace
{
// The least handler: counts its polls, answers canPoll as told.
class ProbeHandler : public ICommandClassHandler
{
public:
    ProbeHandler(QWeakPointer<Node> node, bool poll)
        : ICommandClassHandler(node)
        , m_canPoll(poll)
    {
    }
    // Refuses each command, so the replies seen in the get tests can reach them only through the
    // queueCommandEx callback.
    bool onCommand(CommandPtr) override { return false; }
    bool canPoll() const override { return m_canPoll; }
    QString name() const override { return QStringLiteral("Probe"); }
    // Also the key under which the poll settings are stored on the node; the tests read and write
    // handler data with the same 0x25.
    quint16 commandClassId() const override { return 0x25; }
    void onPoll() override { ++polls; }
    int polls = 0;

private:
    bool m_canPoll;
};
}

class TstICommandClassHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void loadsPollSettings_data();
    void loadsPollSettings();
    void saveReplacesWholeObject();
    void pollTimerRule();
    void timerTickPollsOnlyListeningNodes_data();
    void timerTickPollsOnlyListeningNodes();
    void getFailsAfterAllTries();
    void getDeliversWholeReply();
    void setNotAcknowledged();
    void goneNodeDoesNothing();
};

void TstICommandClassHandler::loadsPollSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("onSet");
    QTest::addColumn<int>("timer");
    QTest::addColumn<bool>("onWakeup");
    // These are the defaults: no poll after a set, no timer, but a poll on wakeup.
    QTest::newRow("nothing stored") << QVariant() << false << 0 << true;
    // A key missing from the stored map keeps its default, so one entry changes one setting.
    QTest::newRow("only pollOnWakeup false")
        << QVariant(QVariantMap { { QStringLiteral("pollOnWakeup"), false } }) << false << 0 << false;
    QTest::newRow("all three") << QVariant(QVariantMap { { QStringLiteral("pollOnWakeup"), false },
        { QStringLiteral("pollOnSet"), true }, { QStringLiteral("pollTimer"), 60000 } })
                               << true << 60000 << false;
}

void TstICommandClassHandler::loadsPollSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, onSet);
    QFETCH(int, timer);
    QFETCH(bool, onWakeup);
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    f.node()->setHandlerData(0x25, stored);
    ProbeHandler h(f.node(), true);
    h.restart();
    QCOMPARE(h.pollOnSet(), onSet);
    QCOMPARE(h.pollTimer(), timer);
    QCOMPARE(h.pollOnWakeup(), onWakeup);
    // The handler can poll here, so restart starts the timer exactly when the stored interval is
    // above zero.
    QCOMPARE(h.isPollTimerActive(), timer > 0);
}

void TstICommandClassHandler::saveReplacesWholeObject()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    // This key is unknown to the handler and must be gone after the save, since the stored object
    // is replaced and not merged.
    f.node()->setHandlerData(0x25, QVariantMap { { QStringLiteral("other"), 1 } });
    ProbeHandler h(f.node(), true);
    h.restart();
    // Taken after restart so that just the saves made by the two setter calls are counted.
    const int saves = f.storage->saves;
    h.setPollOnSet(true);
    h.setPollOnSet(true); // unchanged, saved again
    QCOMPARE(f.storage->saves, saves + 2);
    const QVariantMap expected { { QStringLiteral("pollOnSet"), true }, { QStringLiteral("pollTimer"), 0 },
        { QStringLiteral("pollOnWakeup"), true } };
    QCOMPARE(f.node()->handlerData(0x25).toMap(), expected);
}

void TstICommandClassHandler::pollTimerRule()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    // A handler that cannot poll still keeps and saves the interval, but its timer does not start.
    ProbeHandler never(f.node(), false);
    never.restart();
    int saves = f.storage->saves;
    never.setPollTimer(60000);
    QCOMPARE(never.pollTimer(), 60000);
    QVERIFY(!never.isPollTimerActive());
    QCOMPARE(f.storage->saves, saves + 1);
    QCOMPARE(f.node()->handlerData(0x25).toMap().value(QStringLiteral("pollTimer")).toInt(), 60000);

    ProbeHandler polled(f.node(), true);
    // Both handlers use the same node and class id, so this restart already loads the 60000 saved
    // by the first one.
    polled.restart();
    polled.setPollTimer(60000);
    QVERIFY(polled.isPollTimerActive());
    saves = f.storage->saves;
    polled.setPollTimer(60000); // the same value: no save, timer untouched
    QCOMPARE(f.storage->saves, saves);
    QVERIFY(polled.isPollTimerActive());
    // Zero is the off value: it stops the timer and, being a change, is saved once.
    polled.setPollTimer(0);
    QVERIFY(!polled.isPollTimerActive());
    QCOMPARE(f.storage->saves, saves + 1);
}

void TstICommandClassHandler::timerTickPollsOnlyListeningNodes_data()
{
    QTest::addColumn<int>("capability");
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("polls");
    QTest::newRow("always listening") << 0xD3 << 0x16 << true;
    // Differs from the sleeping row by one bit of the second byte: 0x56 is 0x16 with 0x40 added.
    // In the first row it is bit 0x80 of the capability byte: 0xD3 against 0x53.
    QTest::newRow("FLiRS") << 0x53 << 0x56 << true;
    QTest::newRow("sleeping") << 0x53 << 0x16 << false;
}

void TstICommandClassHandler::timerTickPollsOnlyListeningNodes()
{
    QFETCH(int, capability);
    QFETCH(int, security);
    QFETCH(bool, polls);
    HandlerFixture f(2, { 0x20, 0x25 }, quint8(capability), quint8(security));
    QVERIFY(f.open());
    ProbeHandler h(f.node(), true);
    h.restart();
    if (!polls)
        QTest::ignoreMessage(
            QtDebugMsg, "ICommandClassHandler::onShouldPoll / node is sleeping, not polling.");
    // Calls the tick directly, so the rule is checked without waiting for a timer.
    h.onShouldPoll();
    QCOMPARE(h.polls, polls ? 1 : 0);
    if (polls) {
        h.setPollTimer(20);
        // One poll came from the direct call, so reaching three takes at least two timer ticks and
        // shows that the timer repeats.
        QTRY_VERIFY(h.polls >= 3);
    }
}

void TstICommandClassHandler::getFailsAfterAllTries()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    ProbeHandler h(f.node(), true);
    f.wire(&h);
    int calls = 0;
    // Both variables start with values the failure must overwrite, which proves that the callback
    // set them.
    bool ok = true;
    QByteArray reply = "x";
    // No reply is scripted, so each try runs out; 5 is the number of tries and matches the five
    // frames expected below.
    h.queueCommandEx(
        2, 0, QByteArray::fromHex("2502"), 0x25, 0x03,
        [&](bool success, const QByteArray& r) {
            ++calls;
            ok = success;
            reply = r;
        },
        5, 60);
    // The longer limit leaves time for all five tries to run out before the callback reports the
    // failure.
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    QVERIFY(!ok);
    QVERIFY(reply.isEmpty());
    QCOMPARE(f.received(0x25), repeated(5, "2502"));
}

void TstICommandClassHandler::getDeliversWholeReply()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    f.simNode->handler = [&](const QByteArray& c, bool) {
        if (c == QByteArray::fromHex("2502"))
            f.simNode->sendPlain(QByteArray::fromHex("250363"));
        return false;
    };
    ProbeHandler h(f.node(), true);
    f.wire(&h);
    QList<QPair<bool, QByteArray>> results;
    h.queueCommandEx(
        2, 0, QByteArray::fromHex("2502"), 0x25, 0x03,
        [&](bool success, const QByteArray& r) { results << qMakePair(success, r); }, 5, -1);
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.at(0).first, true);
    // The callback gets the reply with its class and command bytes, 25 and 03, not just the value
    // 63.
    QCOMPARE(results.at(0).second, QByteArray::fromHex("250363"));
    QCOMPARE(f.received(0x25), QList<QByteArray> { QByteArray::fromHex("2502") });
}

void TstICommandClassHandler::setNotAcknowledged()
{
    HandlerFixture f(2, { 0x20, 0x25 });
    QVERIFY(f.open());
    f.sim->failTransmissionsTo(2);
    ProbeHandler h(f.node(), true);
    f.wire(&h);
    // Drops the requests made while the fixture was opened, so the count of 0x13 requests below
    // covers this one set.
    f.sim->clearRequests();
    QList<bool> results;
    h.queueCommand(2, 0, QByteArray::fromHex("2501ff"), true, [&](bool ok) { results << ok; });
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.at(0), false);
    QCOMPARE(f.sim->requestsFor(0x13).size(), 1); // no further tries by the handler
}

void TstICommandClassHandler::goneNodeDoesNothing()
{
    // An empty weak pointer stands for a node that has been removed. The calls below must each
    // check it before use; no fixture is needed because nothing may be sent.
    ProbeHandler h(QWeakPointer<Node>(), true);
    QSignalSpy queued(&h, &ICommandClassHandler::queue);
    h.restart();
    h.setPollTimer(10);
    // The handler could poll, so the count stays at zero because there is no node.
    h.onShouldPoll();
    h.savePollSettings();
    QCOMPARE(h.polls, 0);
    QVERIFY(h.node().isNull());
    QCOMPARE(queued.count(), 0);
}

QTEST_GUILESS_MAIN(TstICommandClassHandler)
#include "tst_icommandclasshandler.moc"
