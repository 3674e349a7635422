/*
 * Tests the handler of command class 0x47, whose value is a pair of type and state, against a
 * simulated device. The script that answers 4702 is installed before open(), since the handler
 * reads the pair as it starts, and the tests wait for that answer before they send reports or set
 * a new pair. Spies on stateChanged tell real changes from repeats.
 */
#include "thermostattestsupport.h"

#include "meshlink/handler/thermostatsetbackhandler.h"

using namespace Meshlink;

class TstThermostatSetbackHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startReadsSetback_data();
    void startReadsSetback();
    void setStateSends_data();
    void setStateSends();
    void pollAndSilence();
};

void TstThermostatSetbackHandler::startReadsSetback_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("emits");
    // The third byte holds the type and the fourth the state, here 1 and 0x78.
    QTest::newRow("setback") << QByteArray::fromHex("47030178") << 1 << 0x78 << 1;
    // 0x06 is 0000 0110 in binary; the two low bits give type 2 and the rest is dropped.
    QTest::newRow("two low bits of the type") << QByteArray::fromHex("47030605") << 2 << 5 << 1;
    // Equal to the values the handler starts with, so the report is accepted without a signal.
    QTest::newRow("start values") << QByteArray::fromHex("47030000") << 0 << 0 << 0;
}

void TstThermostatSetbackHandler::startReadsSetback()
{
    QFETCH(QByteArray, report);
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(int, emits);
    InterviewedNode f(2, { { 0x47, 1 } });
    f.script = answering(f, QByteArray::fromHex("4702"), report);
    QVERIFY(f.open(0x47));
    const auto h = f.handler<ThermostatSetbackHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Thermostat Setback"));
    // The status is the one sign of the answer that works for all rows, as the start values raise
    // no signal.
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    f.fixture.simNode->sendPlain(report); // the same report again
    f.send("470302"); // too short: ignored
    // A last report that differs from the rows: once its state shows, the repeat and the short
    // report before it have been handled.
    f.send("470303ff");
    QTRY_COMPARE(h->setbackState(), quint8(0xFF));
    // The closing report adds one signal, so the setback row counts 2 and the start values row 1.
    QCOMPARE(f.spy("stateChanged")->count(), emits + 1);
    if (emits) {
        QCOMPARE(f.spy("stateChanged")->first().at(0).toInt(), type);
        QCOMPARE(f.spy("stateChanged")->first().at(1).toInt(), state);
    }
    QCOMPARE(h->setbackType(), quint8(3));
    QCOMPARE(f.received(0x47), frames({ "4702" }));
}

void TstThermostatSetbackHandler::setStateSends_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<QByteArray>>("sent");
    // The set carries type 1 and state 0x10; the last 4702 is the read from onPoll() and marks the
    // end of what was sent.
    QTest::newRow("new pair") << 1 << 0x10 << frames({ "4702", "47010110", "4702" });
    QTest::newRow("stored pair") << 0 << 0 << frames({ "4702", "4702" });
}

void TstThermostatSetbackHandler::setStateSends()
{
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(QList<QByteArray>, sent);
    InterviewedNode f(2, { { 0x47, 1 } });
    f.script = answering(f, "4702", "47030000");
    QVERIFY(f.open(0x47));
    const auto h = f.handler<ThermostatSetbackHandler>();
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    h->setState(quint8(type), quint8(state));
    QCOMPARE(h->setbackType(), quint8(type));
    QCOMPARE(h->setbackState(), quint8(state));
    // Three commands mean that a set went out between the two reads, and just then the signal is
    // due.
    QCOMPARE(f.spy("stateChanged")->count(), sent.size() > 2 ? 1 : 0);
    h->onPoll();
    QTRY_COMPARE(f.received(0x47), sent);
}

// Timed polling reads the setback again; a device that stops answering is marked.
void TstThermostatSetbackHandler::pollAndSilence()
{
    InterviewedNode f(2, { { 0x47, 1 } });
    bool answer = true;
    f.script = [&](const QByteArray& c) {
        // With answer turned off the script still returns true but sends nothing, so the read runs
        // into its timeout.
        if (answer && c == QByteArray::fromHex("4702"))
            f.send("47030101");
        return true;
    };
    QVERIFY(f.open(0x47));
    const auto h = f.handler<ThermostatSetbackHandler>();
    QTRY_COMPARE(h->setbackState(), quint8(1));
    h->setPollTimer(30);
    QTRY_VERIFY(f.received(0x47).size() >= 3);
    // The timer is stopped first so that it adds no further reads while the device is silent.
    h->setPollTimer(0);
    StackTimings::current().commandTimeout = 60;
    answer = false;
    h->onPoll();
    QTRY_COMPARE(f.fixture.node()->status(), Node::NotResponding);
    QCOMPARE(h->setbackState(), quint8(1));
    // The timed reads brought the same pair again, and the failed read keeps it, so the first
    // answer is the one change.
    QCOMPARE(f.spy("stateChanged")->count(), 1);
}

QTEST_GUILESS_MAIN(TstThermostatSetbackHandler)
#include "tst_thermostatsetbackhandler.moc"
