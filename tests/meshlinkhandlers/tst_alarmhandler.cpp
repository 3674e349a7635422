/*
 * Checks how an AlarmHandler turns commands of class 0x71 into notifications and which commands it
 * sends itself. The start, report and sending tests play node 8 through InterviewedNode and
 * compare what reached the node or what the spies recorded. The duplicate and recent list tests
 * instead build a ClockedAlarmHandler on that node and hand it commands directly, so its time
 * passes only when the test says so. Where silence or a dropped report is expected, a further
 * known frame is awaited before comparing.
 */
#include "interviewednode.h"

#include "meshlink/handler/alarmhandler.h"

using namespace Meshlink;

namespace
{
typedef QList<int> Notification; // the eight values, the parameters as one further list element each

// Flattens one notification signal into a plain list. The parameter count goes in front of the
// parameters and the sequence number comes last, so no parameters gives eight entries and one
// parameter gives nine.
Notification notificationOf(const QList<QVariant>& args)
{
    Notification out;
    for (int i = 0; i < 6; ++i)
        out << args.at(i).toInt();
    out << args.at(6).value<QList<quint8>>().size();
    for (quint8 p : args.at(6).value<QList<quint8>>())
        out << p;
    out << args.at(7).toInt();
    return out;
}

// An alarm handler whose clock the test moves.
class ClockedAlarmHandler : public AlarmHandler
{
public:
    using AlarmHandler::AlarmHandler;
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0));

protected:
    // The handler takes both the age of a repeat and the time stored with an alarm from here, so
    // moving `now` is enough to step past the duplicate window without waiting.
    QDateTime currentTime() const override { return now; }
};
}

class TstAlarmHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startFrames_data();
    void startFrames();
    void reportsBecomeNotifications_data();
    void reportsBecomeNotifications();
    void duplicates_data();
    void duplicates();
    void recentListKeepsFifty();
    void activateSends();
    void names_data();
    void names();
};

// Version 1 sends nothing at start. From version 2 on the handler asks for the supported types
// with 7107 and then reads the reported types 1 and 6; from version 3 on that read is one zero
// byte longer.
void TstAlarmHandler::startFrames_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::newRow("version 1") << 1 << QList<QByteArray>();
    QTest::newRow("version 2") << 2 << frames({ "7107", "71040001", "71040006" });
    QTest::newRow("version 3") << 3 << frames({ "7107", "7104000100", "7104000600" });
    QTest::newRow("version 8") << 8 << frames({ "7107", "7104000100", "7104000600" });
}

void TstAlarmHandler::startFrames()
{
    QFETCH(int, version);
    QFETCH(QList<QByteArray>, sent);
    InterviewedNode f(8, { { 0x71, version }, { 0x25, 1 } });
    // The mask byte 0x42 has bits 1 and 6 set, hence the two types. The answer to a type read
    // copies the type from byte 3 of the command: 7104000600 gives 7105000000ff060000.
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("7107"))
            f.send("71088142"); // types 1 and 6
        else if (c.startsWith(QByteArray::fromHex("710400")))
            f.fixture.simNode->sendPlain(
                QByteArray::fromHex("7105000000ff") + c.mid(3, 1) + QByteArray(2, 0));
        else if (c == QByteArray::fromHex("2502"))
            f.send("250300");
        return true;
    };
    QVERIFY(f.open(0x71));
    const auto h = f.handler<AlarmHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Alarm Handler"));
    QVERIFY(!h->canPoll());
    h->setPollTimer(30); // stored, but the timer never runs
    QVERIFY(!h->isPollTimerActive());
    QCOMPARE(f.fixture.node()->handlerData(0x71).toMap().value(QStringLiteral("pollTimer")).toInt(), 30);
    h->onPoll(); // nothing
    QTRY_COMPARE(f.received(0x71).size(), sent.size());
    // A command of another class marks the end of what was sent.
    f.fixture.node()->handler(0x25)->onPoll();
    // The class 0x25 handler sent one read at its own start and onPoll sends the second; the alarm
    // list is compared after the second has arrived.
    QTRY_COMPARE(f.received(0x25).size(), 2);
    QCOMPARE(f.received(0x71), sent);
    if (version >= 2)
        QCOMPARE(f.fixture.node()->status(), Node::Responding);
}

// Version 1 reads two value bytes and leaves the other fields 0. For version 2, 00 00 05 ff 06 01
// 01 03 gives 0, 0, 5, 0xFF, type 6, event 1, one parameter 3, and sequence 0 because that layout
// has none.
void TstAlarmHandler::reportsBecomeNotifications_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<Notification>("expected"); // empty: no notification
    QTest::newRow("version 1") << 1 << QByteArray::fromHex("71050102")
                               << Notification { 1, 2, 0, 0, 0, 0, 0, 0 };
    QTest::newRow("version 1 too short") << 1 << QByteArray::fromHex("710501") << Notification();
    QTest::newRow("version 2") << 2 << QByteArray::fromHex("7105000005ff06010103")
                               << Notification { 0, 0, 5, 0xFF, 6, 1, 1, 3, 0 };
    // The count promises two parameters and none follow, so the whole report is dropped.
    QTest::newRow("version 2 parameters missing")
        << 2 << QByteArray::fromHex("7105000005ff060102") << Notification();
    // In the count byte 0x81 the top bit says that a sequence number follows and the low bits give
    // one parameter: 07 is the parameter, 2a the sequence number.
    QTest::newRow("version 3 with sequence") << 3 << QByteArray::fromHex("7105000000ff060181072a")
                                             << Notification { 0, 0, 0, 0xFF, 6, 1, 1, 7, 0x2A };
    QTest::newRow("version 3 nothing pending")
        << 3 << QByteArray::fromHex("7105091000fe") << Notification { 9, 0x10, 0, 0xFE, 0, 0, 0, 0 };
    QTest::newRow("version 3 parameters missing")
        << 3 << QByteArray::fromHex("7105000000ff0601030102") << Notification();
    // Later versions keep the layout with the sequence number; their reports are read, not lost.
    QTest::newRow("version 4") << 4 << QByteArray::fromHex("7105000000ff060681052b")
                               << Notification { 0, 0, 0, 0xFF, 6, 6, 1, 5, 0x2B };
    QTest::newRow("version 0 read as the latest layout")
        << 0 << QByteArray::fromHex("7105000000ff07080000") << Notification { 0, 0, 0, 0xFF, 7, 8, 0, 0 };
}

void TstAlarmHandler::reportsBecomeNotifications()
{
    QFETCH(int, version);
    QFETCH(QByteArray, payload);
    QFETCH(Notification, expected);
    InterviewedNode f(8, { { 0x71, version } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("7107"))
            f.send("710800"); // no types
        return true;
    };
    QVERIFY(f.open(0x71));
    const auto h = f.handler<AlarmHandler>();
    // Set back by hand so that the later wait for Responding proves that an incoming report
    // revives the node.
    f.fixture.node()->setStatus(Node::NotResponding);
    f.fixture.simNode->sendPlain(payload);
    f.send("7105000000ff0b0200"); // a last report that every layout reads
    // An accepted payload makes two notifications. A dropped one leaves only that of the last
    // report, and the added 1 brings this to 2 as well.
    QTRY_COMPARE(f.spy("notification")->count() + (expected.isEmpty() ? 1 : 0), 2);
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    const QList<QVariant> first = f.spy("notification")->first();
    if (!expected.isEmpty()) {
        QCOMPARE(notificationOf(first), expected);
        QCOMPARE(h->recentAlarms().first()->zwAlarmType, quint8(expected.at(4)));
    } else {
        QVERIFY(notificationOf(first) != expected);
        QCOMPARE(h->recentAlarms().size(), 1);
    }
    QCOMPARE(f.spy("recentAlarmsChanged")->count(), f.spy("notification")->count());
}

// The forms with 16 hex digits end at the event; duplicates() adds the empty parameter list. In
// the longer ones 8001 means no parameters, then sequence number 1.
void TstAlarmHandler::duplicates_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<int>("accepted");
    QTest::newRow("same notification within 5 s")
        << QByteArray("7105000000ff0601") << QByteArray("7105000000ff0601") << 4 << 1;
    // The window is open at its end: 4 s later is still a repeat, exactly 5 s later is a new
    // event.
    QTest::newRow("same notification after 5 s")
        << QByteArray("7105000000ff0601") << QByteArray("7105000000ff0601") << 5 << 2;
    // Devices without sequence numbers send 0 every time: distinct events must all get through.
    QTest::newRow("other event, no sequence number")
        << QByteArray("7105000000ff0601") << QByteArray("7105000000ff0602") << 1 << 2;
    QTest::newRow("other sequence number")
        << QByteArray("7105000000ff06018001") << QByteArray("7105000000ff06018002") << 1 << 2;
    QTest::newRow("other parameters")
        << QByteArray("7105000000ff06010101") << QByteArray("7105000000ff06010102") << 1 << 2;
    // A clock set back gives a negative age, here -60 s, which must count as a repeat.
    QTest::newRow("clock set back") << QByteArray("7105000000ff0601") << QByteArray("7105000000ff0601") << -60
                                    << 1;
}

void TstAlarmHandler::duplicates()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, secondsLater);
    QFETCH(int, accepted);
    InterviewedNode f(8, { { 0x71, 3 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("7107"))
            f.send("710800"); // no types
        return true;
    };
    QVERIFY(f.open(0x71));
    // A second handler on the same node, fed straight through onCommand. The node did not add it,
    // so the test needs its own spy.
    ClockedAlarmHandler h(f.fixture.node());
    h.restart();
    QSignalSpy notified(&h, &AlarmHandler::notification);
    // Widen the short forms to whole reports with an empty parameter list.
    auto whole = [](QByteArray hex) {
        if (hex.size() == 16)
            hex += "00";
        return QByteArray::fromHex(hex);
    };
    QVERIFY(h.onCommand(CommandPtr(new Command(false, 8, 0, whole(first), 0, false, {}))));
    h.now = h.now.addSecs(secondsLater);
    // A repeat is still taken, so onCommand returns true for it too; only the two counts below
    // tell whether it was dropped.
    QVERIFY(h.onCommand(CommandPtr(new Command(false, 8, 0, whole(second), 0, false, {}))));
    QCOMPARE(notified.count(), accepted);
    QCOMPARE(h.recentAlarms().size(), accepted);
}

void TstAlarmHandler::recentListKeepsFifty()
{
    InterviewedNode f(8, { { 0x71, 1 } });
    QVERIFY(f.open(0x71));
    ClockedAlarmHandler h(f.fixture.node());
    h.restart();
    // The clock stands still, so only the differing first value byte keeps these 51 reports from
    // being repeats. Type 0 came first and is pushed out by the last one, leaving 1 to 50, oldest
    // first.
    for (int i = 0; i < 51; ++i) {
        const QByteArray payload = QByteArray::fromHex("7105") + char(i) + char(0);
        QVERIFY(h.onCommand(CommandPtr(new Command(false, 8, 0, payload, 0, false, {}))));
    }
    QCOMPARE(h.recentAlarms().size(), 50);
    QCOMPARE(h.recentAlarms().first()->alarmType, quint8(1));
    QCOMPARE(h.recentAlarms().last()->alarmType, quint8(50));
    QCOMPARE(h.recentAlarms().last()->time, h.now);
}

// The type is followed by 0xFF to activate and 0 to deactivate. Without a script the played node
// answers nothing, and sending alone must leave the status at NotResponding.
void TstAlarmHandler::activateSends()
{
    InterviewedNode f(8, { { 0x71, 1 } });
    QVERIFY(f.open(0x71));
    const auto h = f.handler<AlarmHandler>();
    h->activate(6);
    h->deactivate(7);
    QTRY_COMPARE(f.received(0x71), frames({ "710606ff", "71060700" }));
    QCOMPARE(f.fixture.node()->status(), Node::NotResponding);
}

// An unknown event text carries both numbers. It also appears under a known type, as in 1/4, while
// 12/1 is unknown in both lookups.
void TstAlarmHandler::names_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("eventName");
    QTest::newRow("6/1") << 6 << 1 << QStringLiteral("Access Control") << QStringLiteral("Manual Lock");
    QTest::newRow("6/23") << 6 << 23 << QStringLiteral("Access Control")
                          << QStringLiteral("Window / door is closed");
    QTest::newRow("6/0") << 6 << 0 << QStringLiteral("Access Control")
                         << QStringLiteral("Unknown Event 6 / 0");
    QTest::newRow("4/6") << 4 << 6 << QStringLiteral("Heat Alarm") << QStringLiteral("Under heat");
    QTest::newRow("9/4") << 9 << 4 << QStringLiteral("System")
                         << QStringLiteral("System software failure with OEM proprietary failure code");
    QTest::newRow("11/2") << 11 << 2 << QStringLiteral("Clock") << QStringLiteral("Timer Ended");
    QTest::newRow("1/4") << 1 << 4 << QStringLiteral("Smoke Alarm") << QStringLiteral("Unknown Event 1 / 4");
    QTest::newRow("12/1") << 12 << 1 << QStringLiteral("Unknown Alarm 12")
                          << QStringLiteral("Unknown Event 12 / 1");
}

void TstAlarmHandler::names()
{
    QFETCH(int, type);
    QFETCH(int, event);
    QFETCH(QString, typeName);
    QFETCH(QString, eventName);
    QCOMPARE(AlarmHandler::typeName(quint8(type)), typeName);
    QCOMPARE(AlarmHandler::eventName(quint8(type), quint8(event)), eventName);
}

QTEST_GUILESS_MAIN(TstAlarmHandler)
#include "tst_alarmhandler.moc"
