/*
 * Tests MeterHandler as the node creates it, with a chosen command class version, since the
 * version decides which frames it sends. Version 1 reads one value without naming a scale;
 * versions 2 and 3 first ask for the supported scales with 3203 and then read them one by one. A
 * script plays the device and answers these reads, mostly through meterReport. Several tests add
 * class 0x25 or queue a further command as an end marker: once the later message has arrived, the
 * earlier ones have been handled, so the absence of a change or a frame can be checked.
 */
#include "interviewednode.h"

#include "meshlink/handler/meterhandler.h"

using namespace Meshlink;

namespace
{
// The device's answer to a read: electric, precision 2, four bytes, 12.34 in the asked scale; the
// extended form (rate, delta time, previous value) for the versions that ask by scale.
QByteArray meterReport(const QByteArray& get)
{
    // A version 1 read has no scale byte and gets the short report. Its 0x44 means precision 2,
    // scale 0 and size 4, and 0x04d2 is 1234, which gives 12.34.
    if (get.size() < 3)
        return QByteArray::fromHex("32020144000004d2");
    // The scale sits above the three lowest bits of the third byte: 0x10 gives 2 and 0x38 gives 7.
    const quint8 scale = quint8(get.at(2)) >> 3;
    QByteArray report = QByteArray::fromHex("3202");
    // The scale is split over two bytes. Its third bit goes to the top of the type byte, so scale
    // 7 turns 0x21 into 0xa1.
    report += char(0x21 | (scale & 0x04 ? 0x80 : 0x00));
    // The two low bits go to bits 3 and 4, between size and precision: scale 7 turns 0x44 into
    // 0x5c, scale 2 into 0x54.
    report += char(0x44 | ((scale & 0x03) << 3));
    return report
        + QByteArray::fromHex("000004d2"
                              "0000"
                              "00000000");
}
}

class TstMeterHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startFrames_data();
    void startFrames();
    void unsolicitedReportsDropped();
    void unreadableReportLeavesInvalid();
    void pollTimerReadsEveryScale();
    void resetOnlyWhenAllowed_data();
    void resetOnlyWhenAllowed();
    void getByVersion_data();
    void getByVersion();
    void names_data();
    void names();
};

void TstMeterHandler::startFrames_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<quint8>>("scales");
    QTest::addColumn<bool>("resetAllowed");
    QTest::newRow("version 1") << 1 << frames({ "3201" }) << QList<quint8> { 0 } << false;
    // The scripted answer 32048185 has 0x81, reset allowed plus type 1, and the mask 0x85, bits 0,
    // 2 and 7. Version 2 takes scales 0 and 2 from it and leaves bit 7 out.
    QTest::newRow("version 2") << 2 << frames({ "3203", "320100", "320110" }) << QList<quint8> { 0, 2 }
                               << true;
    // All eight mask bits count from version 3 on.
    QTest::newRow("version 3") << 3 << frames({ "3203", "320100", "320110", "320138" })
                               << QList<quint8> { 0, 2, 7 } << true;
}

void TstMeterHandler::startFrames()
{
    QFETCH(int, version);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<quint8>, scales);
    QFETCH(bool, resetAllowed);
    InterviewedNode f(6, { { 0x32, version } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("3203"))
            f.send("32048185");
        else if (c.startsWith(QByteArray::fromHex("3201")))
            f.fixture.simNode->sendPlain(meterReport(c));
        return true;
    };
    QVERIFY(f.open(0x32));
    const auto h = f.handler<MeterHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Meter"));
    QTRY_COMPARE(f.received(0x32), sent);
    // The scales are read in ascending order, so once the last one has its value the earlier ones
    // are filled too.
    QTRY_COMPARE(h->value(scales.last()), 12.34);
    QVERIFY(h->isValid());
    QCOMPARE(h->supportedScales(), scales);
    QCOMPARE(h->resetAllowed(), resetAllowed);
    QCOMPARE(h->meterType(), quint8(1));
    QCOMPARE(f.spy("meterTypeChanged")->count(), 1);
    // One signal per scale, although the type is announced just once: the later reports repeat
    // type 1.
    QCOMPARE(f.spy("valuesChanged")->count(), scales.size());
    for (quint8 s : qAsConst(scales))
        QCOMPARE(h->value(s), 12.34);
}

// Only answers to the handler's own reads count; the meter learns nothing from other reports.
void TstMeterHandler::unsolicitedReportsDropped()
{
    // Class 0x25 is there for the end marker. Its first read is answered with 00, so the ff sent
    // later is a visible change.
    InterviewedNode f(6, { { 0x32, 1 }, { 0x25, 1 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("3201"))
            f.send("32020144000004d2");
        else if (c == QByteArray::fromHex("2502"))
            f.send("250300");
        return true;
    };
    QVERIFY(f.open(0x32));
    const auto h = f.handler<MeterHandler>();
    QTRY_COMPARE(h->value(0), 12.34);
    f.send("32020309000f"); // water, scale 1: dropped
    f.send("32020144000004d2"); // a repeat: dropped as well
    f.send("2503ff"); // a report of another class marks the end
    // Reports arrive in the order they were sent, so when this value turns true both meter reports
    // before it have been handled.
    QTRY_VERIFY(f.fixture.node()->handler(0x25)->property("value").toBool());
    // Polling reads the same 12.34 again; the read is answered, but an equal value gives no second
    // signal.
    h->onPoll();
    QTRY_COMPARE(f.received(0x32).size(), 2);
    QTRY_COMPARE(f.spy("meterTypeChanged")->count(), 1);
    QCOMPARE(h->meterType(), quint8(1));
    QCOMPARE(h->supportedScales(), QList<quint8> { 0 });
    QCOMPARE(f.spy("valuesChanged")->count(), 1);
}

// A report that cannot be read answers the read but gives the meter no value.
void TstMeterHandler::unreadableReportLeavesInvalid()
{
    InterviewedNode f(6, { { 0x32, 1 }, { 0x25, 1 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("3201"))
            f.send("32020143000004"); // three value bytes: not a valid size
        else if (c == QByteArray::fromHex("2502"))
            f.send("250300");
        return true;
    };
    QVERIFY(f.open(0x32));
    const auto h = f.handler<MeterHandler>();
    QTRY_COMPARE(f.received(0x32), frames({ "3201" }));
    f.send("2503ff"); // a report of another class marks the end
    QTRY_VERIFY(f.fixture.node()->handler(0x25)->property("value").toBool());
    // The marker has been handled, so the bad report sent before it has been too, and still left
    // no value, signal or scale behind.
    QVERIFY(!h->isValid());
    QCOMPARE(f.spy("valuesChanged")->count(), 0);
    QCOMPARE(h->supportedScales(), QList<quint8>());
}

void TstMeterHandler::pollTimerReadsEveryScale()
{
    InterviewedNode f(6, { { 0x32, 2 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("3203"))
            f.send("32040205"); // gas, scales 0 and 2
        else if (c.startsWith(QByteArray::fromHex("3201")))
            f.fixture.simNode->sendPlain(meterReport(c));
        return true;
    };
    QVERIFY(f.open(0x32));
    const auto h = f.handler<MeterHandler>();
    QTRY_COMPARE(f.received(0x32), frames({ "3203", "320100", "320110" }));
    h->setPollTimer(30);
    // Seven frames are the one 3203 plus three rounds of two reads; a smaller count could not show
    // that the timer repeats.
    QTRY_VERIFY(f.received(0x32).size() >= 7);
    const QList<QByteArray> got = f.received(0x32).mid(1);
    // Compares whole rounds. If the list ends in the middle of a round, the odd last frame is left
    // out.
    for (int i = 0; i + 1 < got.size(); i += 2)
        QCOMPARE(got.mid(i, 2), frames({ "320100", "320110" }));
    // Each scale was announced when first read; the later rounds bring equal values and add no
    // signal.
    QCOMPARE(f.spy("valuesChanged")->count(), 2);
    // The report names the meter electric: the last word goes to the reports.
    QCOMPARE(h->meterType(), quint8(1));
    // The first change is to gas, from the answer to 3203, and the second to electric, from the
    // first report.
    QCOMPARE(f.spy("meterTypeChanged")->count(), 2);
}

void TstMeterHandler::resetOnlyWhenAllowed_data()
{
    QTest::addColumn<QByteArray>("supported");
    QTest::addColumn<bool>("sends");
    // The top bit of the third byte allows the reset: 0x81 against 0x01 in the next row. The mask
    // 00 names no scales, so no reads follow.
    QTest::newRow("reset allowed") << QByteArray::fromHex("32048100") << true;
    QTest::newRow("reset not allowed") << QByteArray::fromHex("32040100") << false;
    QTest::newRow("no answer yet") << QByteArray() << false;
}

void TstMeterHandler::resetOnlyWhenAllowed()
{
    QFETCH(QByteArray, supported);
    QFETCH(bool, sends);
    InterviewedNode f(6, { { 0x32, 2 } });
    // Shortens the wait for a reply, as the row without an answer has to run through all its
    // tries.
    StackTimings::current().commandTimeout = 60;
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("3203") && !supported.isEmpty())
            f.fixture.simNode->sendPlain(supported);
        return true;
    };
    QVERIFY(f.open(0x32));
    const auto h = f.handler<MeterHandler>();
    // An unanswered 3203 is sent five times, an answered one once. The queue must be past this
    // point before the list is copied below.
    QTRY_COMPARE(f.received(0x32).size(), supported.isEmpty() ? 5 : 1);
    QTRY_COMPARE(h->resetAllowed(), sends);
    const QList<QByteArray> before = f.received(0x32);
    // Set by hand so that the return to Responding after the reset can be seen as a change.
    f.fixture.node()->setStatus(Node::NotResponding);
    h->reset();
    h->get(1); // a read queued behind the reset marks the end
    // The read of scale 1 carries 1 << 3, so 08. If it directly follows the old frames, no reset
    // was sent.
    QTRY_COMPARE(f.received(0x32), before + (sends ? frames({ "3205", "320108" }) : frames({ "320108" })));
    if (sends)
        QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    // No report was scripted, and a scale without a value reads as 0.0.
    QCOMPARE(h->value(0), 0.0);
}

void TstMeterHandler::getByVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QList<QByteArray>>("sent");
    // Version 1 has no scale byte, so the requested scale 5 makes no difference to the frame.
    QTest::newRow("version 1") << 1 << 5 << frames({ "3201", "3201" });
    // 5 is binary 101; its two low bits leave 1, sent as 1 << 3, so 08. Version 3 keeps the third
    // bit and sends 5 << 3, so 28.
    QTest::newRow("version 2 keeps two bits") << 2 << 5 << frames({ "3203", "320108" });
    QTest::newRow("version 3 keeps three bits") << 3 << 5 << frames({ "3203", "320128" });
    // Neither the start, the poll nor the explicit get sends anything for this version.
    QTest::newRow("version 4 is never read") << 4 << 5 << QList<QByteArray>();
}

void TstMeterHandler::getByVersion()
{
    QFETCH(int, version);
    QFETCH(int, scale);
    QFETCH(QList<QByteArray>, sent);
    InterviewedNode f(6, { { 0x32, version }, { 0x25, 1 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("3203"))
            f.send("32040100"); // no scales
        else if (c.startsWith(QByteArray::fromHex("3201")))
            f.fixture.simNode->sendPlain(meterReport(c));
        else if (c == QByteArray::fromHex("2502"))
            f.send("250300");
        return true;
    };
    QVERIFY(f.open(0x32));
    const auto h = f.handler<MeterHandler>();
    // Waits for the frame sent at start, if there is one, so that it comes before those of the
    // calls below.
    QTRY_COMPARE(f.received(0x32).size(), sent.isEmpty() ? 0 : 1);
    h->onPoll(); // version 1 reads scale 0; the others have no scales to read
    h->get(uchar(scale));
    // A command of another class marks the end of what this handler sent.
    f.fixture.node()->handler(0x25)->onPoll();
    // One read of 0x25 comes from its start and one from the poll above, so the second marks the
    // end.
    QTRY_COMPARE(f.received(0x25).size(), 2);
    QList<QByteArray> expected = sent;
    // onPoll adds one more read between the start and the get, which makes three equal frames for
    // version 1.
    if (version == 1)
        expected.insert(1, QByteArray::fromHex("3201"));
    QTRY_COMPARE(f.received(0x32), expected);
}

void TstMeterHandler::names_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("scaleName");
    QTest::newRow("electric kWh") << 1 << 0 << QStringLiteral("Electric Meter") << QStringLiteral("kWh");
    QTest::newRow("electric power factor")
        << 1 << 6 << QStringLiteral("Electric Meter") << QStringLiteral("power factor");
    QTest::newRow("electric 7") << 1 << 7 << QStringLiteral("Electric Meter")
                                << QStringLiteral("Unknown Electric 7");
    // Gas has a gap in its scales: 2 is unknown while 3 has a name, so a known higher number does
    // not make a lower one valid.
    QTest::newRow("gas 2") << 2 << 2 << QStringLiteral("Gas Meter") << QStringLiteral("Unknown Gas 2");
    QTest::newRow("gas pulses") << 2 << 3 << QStringLiteral("Gas Meter") << QStringLiteral("Pulse Count");
    QTest::newRow("water gallons") << 3 << 2 << QStringLiteral("Water Meter") << QStringLiteral("US Gallons");
    QTest::newRow("water 4") << 3 << 4 << QStringLiteral("Water Meter") << QStringLiteral("Unknown Water 4");
    QTest::newRow("type 7") << 7 << 0 << QStringLiteral("Unknown Meter")
                            << QStringLiteral("Unknown meter type 7");
    // For an unknown type the scale text carries the type number, not the scale: scale 1 gives 255
    // here.
    QTest::newRow("type 255") << 255 << 1 << QStringLiteral("Unknown Meter")
                              << QStringLiteral("Unknown meter type 255");
}

void TstMeterHandler::names()
{
    QFETCH(int, type);
    QFETCH(int, scale);
    QFETCH(QString, typeName);
    QFETCH(QString, scaleName);
    // Both lookups are static, so this test needs no node or handler.
    QCOMPARE(MeterHandler::meterTypeName(quint8(type)), typeName);
    QCOMPARE(MeterHandler::scaleName(quint8(type), quint8(scale)), scaleName);
}

QTEST_GUILESS_MAIN(TstMeterHandler)
#include "tst_meterhandler.moc"
