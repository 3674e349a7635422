/*
 * Drives the handler of command class 0x40 against a simulated device and checks the bytes the
 * device receives, the signals and the saved record. A test that needs a node builds it with a
 * chosen stored record and installs the script that plays the device before open(), because the
 * handler sends its first reads as it starts. Replies arrive later through the event loop, so the
 * tests wait for a state that shows the start read went out or was answered before they go on.
 */
#include "thermostattestsupport.h"

#include "meshlink/handler/thermostatmodehandler.h"

using namespace Meshlink;

class TstThermostatModeHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startDiscoversThenReads_data();
    void startDiscoversThenReads();
    void reportsSignalOnce_data();
    void reportsSignalOnce();
    void setModeSends_data();
    void setModeSends();
    void pollTimerReadsMode();
    void unansweredReadMarksNode();
    void names_data();
    void names();
};

void TstThermostatModeHandler::startDiscoversThenReads_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("supportedReport");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<quint8>>("modes");
    QTest::addColumn<bool>("saved");
    // Bit n of the mask stands for mode n: 0x1f is 0001 1111 in binary, which gives modes 0 to 4.
    QTest::newRow("nothing stored") << QVariant() << QByteArray::fromHex("40051f")
                                    << frames({ "4004", "4002" }) << QList<quint8> { 0, 1, 2, 3, 4 } << true;
    // The second mask byte goes on at mode 8: 0x20 has bit 5 set, so the mode is 8 + 5 = 13.
    QTest::newRow("second mask byte") << QVariant() << QByteArray::fromHex("40050020")
                                      << frames({ "4004", "4002" }) << QList<quint8> { 13 } << true;
    // An empty stored list counts as nothing known, so the device is asked again and its answer is
    // saved.
    QTest::newRow("empty stored list") << QVariant(modesSetting({})) << QByteArray::fromHex("400502")
                                       << frames({ "4004", "4002" }) << QList<quint8> { 1 } << true;
    // A filled list is taken as it is: 4004 is not sent, and the modes stay 1 and 2 although the
    // device would report five.
    QTest::newRow("stored list") << QVariant(modesSetting({ 1, 2 })) << QByteArray::fromHex("40051f")
                                 << frames({ "4002" }) << QList<quint8> { 1, 2 } << false;
    // A report without a mask byte leaves the list empty and unsaved, yet the mode is still read.
    QTest::newRow("report does not parse") << QVariant() << QByteArray::fromHex("4005")
                                           << frames({ "4004", "4002" }) << QList<quint8>() << false;
}

// Supported modes come from the record or are asked once; the mode is read at every start.
void TstThermostatModeHandler::startDiscoversThenReads()
{
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, supportedReport);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<quint8>, modes);
    QFETCH(bool, saved);
    InterviewedNode f(2, { { 0x40, 3 } }, { { 0x40, stored } });
    // supportedReport goes out as raw bytes, so a row can hold one that does not parse.
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("4004"))
            f.fixture.simNode->sendPlain(supportedReport);
        else if (c == QByteArray::fromHex("4002"))
            f.send("400302");
        else
            return false;
        return true;
    };
    QVERIFY(f.open(0x40));
    const auto h = f.handler<ThermostatModeHandler>();
    QVERIFY(h);
    QCOMPARE(h->commandClassId(), quint16(0x40));
    QCOMPARE(h->name(), QStringLiteral("Thermostat Mode"));
    // Mode 2 comes from the answer to 4002, the last command of the start, so once it shows, the
    // sent commands can be compared without waiting.
    QTRY_COMPARE(h->mode(), quint8(2));
    QCOMPARE(f.received(0x40), sent);
    QCOMPARE(h->supportedModes(), modes);
    QCOMPARE(f.fixture.node()->status(), Node::Responding);
    const QVariantList savedModes = f.fixture.node()
                                        ->specificHandlerData(0x40)
                                        .toMap()
                                        .value(QStringLiteral("supportedModes"))
                                        .toList();
    // Without a save the record must still hold what the row stored: 1 and 2 for the stored list,
    // nothing where the report did not parse.
    QVariantList expected = stored.toMap().value(QStringLiteral("supportedModes")).toList();
    if (saved) {
        expected.clear();
        for (quint8 m : qAsConst(modes))
            expected << int(m);
    }
    QCOMPARE(savedModes, expected);
}

void TstThermostatModeHandler::reportsSignalOnce_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("emitted");
    QTest::newRow("heat") << QByteArray::fromHex("400301") << 1 << true;
    // 0xe3 is 1110 0011 in binary; the upper three bits are dropped and 0 0011 gives mode 3.
    QTest::newRow("only five low bits") << QByteArray::fromHex("4003e3") << 3 << true;
    QTest::newRow("off is the start value") << QByteArray::fromHex("400300") << 0 << false;
}

// A report read at start and the same report again (as a device repeats it) signal once.
void TstThermostatModeHandler::reportsSignalOnce()
{
    QFETCH(QByteArray, report);
    QFETCH(int, mode);
    QFETCH(bool, emitted);
    InterviewedNode f(2, { { 0x40, 3 } }, { { 0x40, modesSetting({ 0, 1 }) } });
    f.script = answering(f, "4002", "400300");
    QVERIFY(f.open(0x40));
    const auto h = f.handler<ThermostatModeHandler>();
    QSignalSpy* changed = f.spy("modeChanged");
    QVERIFY(changed);
    // The start answer 400300 equals the initial mode and raises no signal, so the status has to
    // show that it arrived.
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    // Turned back so that the later check for Responding proves that an unasked report sets the
    // status too.
    f.fixture.node()->setStatus(Node::NotResponding);
    f.fixture.simNode->sendPlain(report);
    f.fixture.simNode->sendPlain(report);
    f.send("4003"); // too short: ignored
    f.send("40030d"); // a last, different mode tells both copies have been handled
    QTRY_COMPARE(h->mode(), quint8(13));
    QCOMPARE(f.fixture.node()->status(), Node::Responding);
    QList<int> seen;
    for (const QList<QVariant>& args : qAsConst(*changed))
        seen << args.at(0).toInt();
    // For heat the list is 1, 13; a repeat that signalled again would make it 1, 1, 13.
    QCOMPARE(seen, emitted ? (QList<int> { mode, 13 }) : (QList<int> { 13 }));
    QCOMPARE(f.received(0x40), frames({ "4002" }));
}

void TstThermostatModeHandler::setModeSends_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<int>("emits");
    QTest::newRow("supported mode") << 1 << frames({ "4002", "400101" }) << 1;
    // The mode is not held against the stored list of 0 and 1: 11 still goes out, as 0x0b.
    QTest::newRow("outside the supported list") << 11 << frames({ "4002", "40010b" }) << 1;
    QTest::newRow("current mode") << 0 << frames({ "4002" }) << 0;
}

void TstThermostatModeHandler::setModeSends()
{
    QFETCH(int, mode);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(int, emits);
    InterviewedNode f(2, { { 0x40, 3 } }, { { 0x40, modesSetting({ 0, 1 }) } });
    f.script = answering(f, "4002", "400300");
    QVERIFY(f.open(0x40));
    const auto h = f.handler<ThermostatModeHandler>();
    QTRY_COMPARE(f.received(0x40), frames({ "4002" }));
    // The start answer must be in before the set, or a late 400300 would put the mode back to 0
    // and signal once more.
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    h->setMode(quint8(mode));
    // Stored and announced at once, before the device answers.
    QCOMPARE(h->mode(), quint8(mode));
    QCOMPARE(f.spy("modeChanged")->count(), emits);
    h->onPoll(); // a read queued behind the set marks the end of what was sent
    sent << QByteArray::fromHex("4002");
    QTRY_COMPARE(f.received(0x40), sent);
}

void TstThermostatModeHandler::pollTimerReadsMode()
{
    InterviewedNode f(2, { { 0x40, 3 } }, { { 0x40, modesSetting({ 0, 1 }) } });
    f.script = answering(f, "4002", "400301");
    QVERIFY(f.open(0x40));
    const auto h = f.handler<ThermostatModeHandler>();
    QTRY_COMPARE(f.received(0x40).size(), 1);
    h->setPollTimer(30);
    // One read comes from the start, so four mean that the timer fired at least three times.
    QTRY_VERIFY(f.received(0x40).size() >= 4);
    for (const QByteArray& c : f.received(0x40))
        QCOMPARE(c, QByteArray::fromHex("4002"));
    h->setPollTimer(0);
    QVERIFY(!h->isPollTimerActive());
}

void TstThermostatModeHandler::unansweredReadMarksNode()
{
    InterviewedNode f(2, { { 0x40, 3 } }, { { 0x40, modesSetting({ 0, 1 }) } });
    StackTimings::current().commandTimeout = 60;
    f.script = [](const QByteArray&) { return true; }; // silent
    QVERIFY(f.open(0x40));
    const auto h = f.handler<ThermostatModeHandler>();
    // An unanswered read is sent five times in all, so a second one brings the count to ten.
    QTRY_COMPARE(f.received(0x40).size(), 5);
    // With the old status left in place, the wait for NotResponding below could pass without any
    // change.
    f.fixture.node()->setStatus(Node::Responding);
    h->onPoll(); // read again after the first read has given up
    QTRY_COMPARE(f.received(0x40).size(), 10);
    QTRY_COMPARE(f.fixture.node()->status(), Node::NotResponding);
    // A read that fails leaves the mode and the supported list as they were.
    QCOMPARE(h->mode(), quint8(0));
    QCOMPARE(h->supportedModes(), (QList<quint8> { 0, 1 }));
}

void TstThermostatModeHandler::names_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("Off");
    QTest::newRow("6") << 6 << QStringLiteral("Fan Only");
    QTest::newRow("13") << 13 << QStringLiteral("Away");
    // Here the fallback name carries the number of the mode.
    QTest::newRow("14") << 14 << QStringLiteral("Unknown 14");
}

void TstThermostatModeHandler::names()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QCOMPARE(ThermostatModeHandler::modeName(quint8(mode)), name);
}

QTEST_GUILESS_MAIN(TstThermostatModeHandler)
#include "tst_thermostatmodehandler.moc"
