/*
 * Checks how an AssociationHandler reads, stores and writes the member lists of a node's groups
 * through class 0x85. A test starts node 7 with a prepared record, which decides what the handler
 * reads at start, and a script answers those reads. The results are compared in the handler's own
 * lists, the commands the node received and the saved record. Where a test must show that nothing
 * else was sent, it can call clear(1) and wait for 850401 as the last frame.
 */
#include "interviewednode.h"

#include "meshlink/handler/associationhandler.h"

using namespace Meshlink;

namespace
{
QVariantMap group(const QVariantList& nodes, int max)
{
    return QVariantMap { { QStringLiteral("nodes"), nodes }, { QStringLiteral("max"), max } };
}

// The saved form of the handler's data. Group numbers are text because QVariantMap has string
// keys, and a group missing from `groups` counts as not yet read.
QVariantMap associations(int maxGroups, const QVariantMap& groups)
{
    return QVariantMap { { QStringLiteral("maxGroups"), maxGroups }, { QStringLiteral("groups"), groups } };
}

// Groups 1 to 3 read completely: [1] of 5, [] of 2, [] of 30.
QVariantMap readGroups()
{
    return associations(3,
        QVariantMap { { QStringLiteral("1"), group({ 1 }, 5) }, { QStringLiteral("2"), group({}, 2) },
            { QStringLiteral("3"), group({}, 30) } });
}

QList<quint8> ids(int from, int count)
{
    QList<quint8> out;
    for (int i = 0; i < count; ++i)
        out << quint8(from + i);
    return out;
}
}

class TstAssociationHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startReadsGroups();
    void startReadsOnlyIncompleteGroups();
    void wrongSequenceAbandonsRead();
    void reportForAnotherGroupIgnored();
    void setSendsLists_data();
    void setSendsLists();
    void setRebuildsReturnRoutes();
    void clearWipesDeliberately();
};

// An empty record: groupings first, then every group, following reports over several frames.
void TstAssociationHandler::startReadsGroups()
{
    InterviewedNode f(7, { { 0x85, 2 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("8505"))
            f.send("850603");
        else if (c == QByteArray::fromHex("850201")) {
            // Byte by byte after 8503: group 1, capacity 5, one more report to follow, members 2
            // and 3. The next frame has 0 to follow and member 4, which completes the list 2, 3,
            // 4.
            f.send("85030105010203");
            f.send("850301050004");
        } else if (c == QByteArray::fromHex("850202"))
            f.send("8503020200"
                   "01");
        else if (c == QByteArray::fromHex("850203"))
            f.send("8503031e00");
        return true;
    };
    QVERIFY(f.open(0x85));
    const auto h = f.handler<AssociationHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Associations"));
    QVERIFY(!h->canPoll());
    h->setPollTimer(30);
    QVERIFY(!h->isPollTimerActive());
    // One signal for each completed group, although group 1 took two frames.
    QTRY_COMPARE(f.spy("associationsChanged")->count(), 3);
    QCOMPARE(f.received(0x85), frames({ "8505", "850201", "850202", "850203" }));
    QCOMPARE(h->maxGroups(), quint8(3));
    QCOMPARE(h->nodes(1), (QList<quint8> { 2, 3, 4 }));
    QCOMPARE(h->maxNodes(1), quint8(5));
    QCOMPARE(h->nodes(2), QList<quint8> { 1 });
    QCOMPARE(h->maxNodes(3), quint8(30));
    QCOMPARE(f.fixture.node()->specificHandlerData(0x85).toMap(),
        associations(3,
            QVariantMap { { QStringLiteral("1"), group({ 2, 3, 4 }, 5) },
                { QStringLiteral("2"), group({ 1 }, 2) }, { QStringLiteral("3"), group({}, 30) } }));
}

// A record with complete groups causes no traffic for them at start.
void TstAssociationHandler::startReadsOnlyIncompleteGroups()
{
    // The record knows two groups but holds only group 1, so the start reads just group 2 and does
    // not ask for the number of groups again.
    InterviewedNode f(7, { { 0x85, 2 } },
        { { 0x85, associations(2, QVariantMap { { QStringLiteral("1"), group({ 1 }, 5) } }) } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("850202"))
            f.send("8503020200"
                   "09");
        else if (c == QByteArray::fromHex("850201"))
            f.send("8503010500"
                   "0102");
        return true;
    };
    QVERIFY(f.open(0x85));
    const auto h = f.handler<AssociationHandler>();
    QTRY_COMPARE(h->nodes(2), QList<quint8> { 9 });
    QCOMPARE(f.received(0x85), frames({ "850202" }));
    QCOMPARE(h->nodes(1), QList<quint8> { 1 });
    QCOMPARE(h->maxNodes(1), quint8(5));
    // A refresh reads every group again, complete or not.
    h->get();
    QTRY_COMPARE(f.received(0x85), frames({ "850202", "850201", "850202" }));
    // One signal came from the start and two from the refresh. Group 2 reports the same member 9
    // again, so finishing a read signals even when the list stays as it was.
    QTRY_COMPARE(f.spy("associationsChanged")->count(), 3);
    QCOMPARE(h->nodes(1), (QList<quint8> { 1, 2 }));
}

void TstAssociationHandler::wrongSequenceAbandonsRead()
{
    InterviewedNode f(7, { { 0x85, 2 } }, { { 0x85, associations(1, QVariantMap()) } });
    f.script = [&](const QByteArray& c) {
        // After a report with 1 to follow the next must say 0. It says 1 again, so its members 4
        // and 5 are not added.
        if (c == QByteArray::fromHex("850201")) {
            f.send("85030105010203");
            f.send("85030105010405"); // out of sequence: the read ends
        }
        return true;
    };
    QVERIFY(f.open(0x85));
    const auto h = f.handler<AssociationHandler>();
    QTRY_COMPARE(h->nodes(1), (QList<quint8> { 2, 3 }));
    h->clear(1); // the next frame out marks the end of the read
    QTRY_COMPARE(f.received(0x85), frames({ "850201", "850401" }));
    // The members of the broken read were visible in the handler but not saved, and clear(1) adds
    // no entry either, so the record still shows the group as unread.
    QCOMPARE(f.fixture.node()->specificHandlerData(0x85).toMap().value(QStringLiteral("groups")).toMap(),
        QVariantMap());
}

// A report for a group not asked for changes no group; the asked group still completes.
void TstAssociationHandler::reportForAnotherGroupIgnored()
{
    InterviewedNode f(7, { { 0x85, 2 } },
        { { 0x85, associations(2, QVariantMap { { QStringLiteral("2"), group({ 4 }, 3) } }) } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("850201")) {
            f.send("8503020300"
                   "09");
            f.send("8503010500"
                   "0102");
        }
        return true;
    };
    QVERIFY(f.open(0x85));
    const auto h = f.handler<AssociationHandler>();
    // Only the group 1 report signals; the group 2 report that came first would have replaced
    // member 4 by 9 had it been taken.
    QTRY_COMPARE(f.spy("associationsChanged")->count(), 1);
    QCOMPARE(f.received(0x85), frames({ "850201" }));
    QCOMPARE(h->nodes(1), (QList<quint8> { 1, 2 }));
    QCOMPARE(h->nodes(2), QList<quint8> { 4 });
    QCOMPARE(f.fixture.node()->specificHandlerData(0x85).toMap(),
        associations(2,
            QVariantMap {
                { QStringLiteral("1"), group({ 1, 2 }, 5) }, { QStringLiteral("2"), group({ 4 }, 3) } }));
}

void TstAssociationHandler::setSendsLists_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QList<quint8>>("nodes");
    QTest::addColumn<QList<quint8>>("stored");
    QTest::addColumn<QList<QByteArray>>("sent");
    // Group 2 has room for 2, so 7 is cut before storing and sending. 850402 empties the group on
    // the device and 850102 then adds 5 and 6.
    QTest::newRow("cut to the capacity")
        << 2 << QList<quint8> { 5, 6, 7 } << QList<quint8> { 5, 6 } << frames({ "850402", "8501020506" });
    // Group 3 holds 30, so all 25 ids, 10 to 34, fit. One clearing command comes first, then a
    // command with ids 10 to 29 and one with 30 to 34.
    QList<QByteArray> twentyFive = frames({ "850403" });
    // QVector keeps the ids side by side as raw bytes, and QByteArray copies them while the
    // temporary vector still exists.
    twentyFive << QByteArray::fromHex("850103")
            + QByteArray(reinterpret_cast<const char*>(ids(10, 20).toVector().data()), 20);
    twentyFive << QByteArray::fromHex("850103")
            + QByteArray(reinterpret_cast<const char*>(ids(30, 5).toVector().data()), 5);
    QTest::newRow("twenty at a time") << 3 << ids(10, 25) << ids(10, 25) << twentyFive;
    QTest::newRow("empty list") << 1 << QList<quint8>() << QList<quint8>() << frames({ "850401" });
    // A group the device never reported has no known capacity: writing it would wipe the
    // device's own list, so nothing is stored or sent.
    QTest::newRow("group never reported")
        << 4 << QList<quint8> { 1 } << QList<quint8>() << QList<QByteArray>();
}

void TstAssociationHandler::setSendsLists()
{
    QFETCH(int, group);
    QFETCH(QList<quint8>, nodes);
    QFETCH(QList<quint8>, stored);
    QFETCH(QList<QByteArray>, sent);
    InterviewedNode f(7, { { 0x85, 2 } }, { { 0x85, readGroups() } });
    QVERIFY(f.open(0x85));
    const auto h = f.handler<AssociationHandler>();
    h->set(uchar(group), nodes);
    QCOMPARE(h->nodes(quint8(group)), stored);
    QCOMPARE(f.spy("associationsChanged")->count(), sent.isEmpty() ? 0 : 1);
    // Taken before clear(1), which saves its own change to group 1 and would disturb the
    // comparison with readGroups().
    const QVariantMap record = f.fixture.node()->specificHandlerData(0x85).toMap();
    h->clear(1); // the last frame out
    QTRY_COMPARE(f.received(0x85), sent + frames({ "850401" }));
    const QVariantMap groups = record.value(QStringLiteral("groups")).toMap();
    if (sent.isEmpty()) {
        QCOMPARE(record, readGroups());
    } else {
        QVariantList saved;
        for (quint8 id : qAsConst(stored))
            saved << int(id);
        QCOMPARE(groups.value(QString::number(group)).toMap().value(QStringLiteral("nodes")).toList(), saved);
    }
}

// After writing to a routing slave the controller rebuilds its return routes: every member of
// every group, group by group.
void TstAssociationHandler::setRebuildsReturnRoutes()
{
    InterviewedNode f(7, { { 0x85, 2 } }, { { 0x85, readGroups() } });
    QCOMPARE(f.fixture.simNode->basic, quint8(4));
    QVERIFY(f.open(0x85));
    const auto h = f.handler<AssociationHandler>();
    h->set(2, { 1, 5 });
    // Three requests: member 1 of group 1, then 1 and 5 of group 2; group 3 is empty. Member 1 is
    // in two groups and is requested twice.
    QTRY_COMPARE(f.fixture.sim->requestsFor(0x46).size(), 3);
    QCOMPARE(f.fixture.sim->requestsFor(0x47).size(), 1);
    QCOMPARE(quint8(f.fixture.sim->requestsFor(0x47).first().at(2)), quint8(7));
    QList<QByteArray> routes;
    // Bytes 2 and 3 hold the node and the member, so 0705 is node 7 towards member 5.
    for (const QByteArray& r : f.fixture.sim->requestsFor(0x46))
        routes << r.mid(2, 2);
    QCOMPARE(routes, frames({ "0701", "0701", "0705" }));
}

void TstAssociationHandler::clearWipesDeliberately()
{
    InterviewedNode f(7, { { 0x85, 2 } }, { { 0x85, readGroups() } });
    QVERIFY(f.open(0x85));
    const auto h = f.handler<AssociationHandler>();
    h->clear(1);
    QCOMPARE(h->nodes(1), QList<quint8>());
    QCOMPARE(f.spy("associationsChanged")->count(), 1);
    QTRY_COMPARE(f.received(0x85), frames({ "850401" }));
    // Saved at once: the old members do not come back with the next start.
    QVariantMap cleared = readGroups();
    QVariantMap groups = cleared.value(QStringLiteral("groups")).toMap();
    // Only the members go; the capacity 5 stays in the record, and a later set() needs it to
    // accept the group.
    groups.insert(QStringLiteral("1"), group({}, 5));
    cleared.insert(QStringLiteral("groups"), groups);
    QCOMPARE(f.fixture.node()->specificHandlerData(0x85), QVariant(cleared));
    // Clearing alone asks for no rebuilding of return routes, unlike set().
    QCOMPARE(f.fixture.sim->requestsFor(0x47).size(), 0);
}

QTEST_GUILESS_MAIN(TstAssociationHandler)
#include "tst_associationhandler.moc"
