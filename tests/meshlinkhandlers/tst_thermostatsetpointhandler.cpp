/*
 * Tests the handler of command class 0x43, which keeps one temperature for each setpoint type. The
 * simulated device answers the question for supported types and the read of a single type; the
 * tests then compare the commands received, the values shown and the saved record. Temperatures
 * are held in Celsius and converted when they are shown or set, so the unit flag in the stored
 * record decides which numbers a test expects. Scripts are installed before open(), because
 * discovery and the first reads begin there.
 */
#include "thermostattestsupport.h"

#include "meshlink/handler/thermostatsetpointhandler.h"

using namespace Meshlink;

namespace
{
// Builds a stored record as the handler reads it. The keys must match the handler's letter for
// letter, including the spelling of the second one, or the setting would not be found.
QVariantMap setpointSettings(const QVariantList& types, bool celsius)
{
    return QVariantMap { { QStringLiteral("supportedSetpoints"), types },
        { QStringLiteral("readoutInCelcius"), celsius } };
}

// Turns the recorded signals into pairs of type and temperature in the order they came, so one
// comparison covers count, order and values.
QList<QPair<int, double>> emitted(const QSignalSpy* spy)
{
    QList<QPair<int, double>> out;
    for (const QList<QVariant>& args : *spy)
        out << qMakePair(args.at(0).toInt(), args.at(1).toDouble());
    return out;
}
}

class TstThermostatSetpointHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startDiscoversThenReads_data();
    void startDiscoversThenReads();
    void reportSignalsOnce();
    void setSetpointSends_data();
    void setSetpointSends();
    void unitSwitchResignals();
    void pollReadsEverySetpoint();
    void names_data();
    void names();
};

void TstThermostatSetpointHandler::startDiscoversThenReads_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("supportedReport");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<quint8>>("types");
    // 0x06 has bits 1 and 2 set, which give types 1 and 2; each of them is then read with its own
    // command.
    QTest::newRow("nothing stored") << QVariant() << QByteArray::fromHex("430506")
                                    << frames({ "4304", "430201", "430202" }) << QList<quint8> { 1, 2 };
    // Bit and type numbers part here: bit 7 of 0x80 is type 11, and bits 0 and 1 of the second
    // byte, 8 and 9 overall, are types 12 and 13.
    QTest::newRow("types above 2") << QVariant() << QByteArray::fromHex("43058003")
                                   << frames({ "4304", "43020b", "43020c", "43020d" })
                                   << QList<quint8> { 11, 12, 13 };
    // 0x0e has bits 1, 2 and 3 set, and bit 3 stands for type 7, not 3. The empty list makes the
    // handler ask although a record exists.
    QTest::newRow("empty stored list")
        << QVariant(setpointSettings({}, false)) << QByteArray::fromHex("43050e")
        << frames({ "4304", "430201", "430202", "430207" }) << QList<quint8> { 1, 2, 7 };
    // Discovery is skipped, so type 1 stays out although the device would report it.
    QTest::newRow("stored list") << QVariant(setpointSettings({ 2 }, false)) << QByteArray::fromHex("430506")
                                 << frames({ "430202" }) << QList<quint8> { 2 };
}

void TstThermostatSetpointHandler::startDiscoversThenReads()
{
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, supportedReport);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<quint8>, types);
    InterviewedNode f(2, { { 0x43, 2 } }, { { 0x43, stored } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("4304"))
            f.fixture.simNode->sendPlain(supportedReport);
        else if (c.startsWith(QByteArray::fromHex("4302")) && c.size() == 3)
            // 20.5 degrees Celsius, precision 1, two bytes
            f.fixture.simNode->sendPlain(
                QByteArray::fromHex("4303") + c.mid(2, 1) + QByteArray::fromHex("2200cd"));
        return true;
    };
    QVERIFY(f.open(0x43));
    const auto h = f.handler<ThermostatSetpointHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Thermostat Setpoint"));
    QTRY_COMPARE(f.received(0x43), sent);
    QCOMPARE(h->supportedSetpoints(), types);
    QCOMPARE(h->supportedModes(), types);
    // These rows leave the unit at Fahrenheit, so 20.5 is shown as 68.9. The wait is needed
    // because the commands were counted when they arrived, before the last answer was handled.
    QTRY_COMPARE(h->setpoint(types.last()), 20.5 * 9 / 5 + 32);
    QVariantList saved;
    for (quint8 t : qAsConst(types))
        saved << int(t);
    QCOMPARE(f.fixture.node()
                 ->specificHandlerData(0x43)
                 .toMap()
                 .value(QStringLiteral("supportedSetpoints"))
                 .toList(),
        saved);
}

// A Fahrenheit report is kept in Celsius and shown in the chosen unit; repeats change nothing;
// a type the device never listed joins the list without being saved.
void TstThermostatSetpointHandler::reportSignalsOnce()
{
    InterviewedNode f(2, { { 0x43, 2 } }, { { 0x43, setpointSettings({ 1 }, true) } });
    // 0x09 is 000 01 001 in binary: no decimals, Fahrenheit, one byte. 0x44 is 68, and (68 - 32) *
    // 5 / 9 gives 20.
    f.script = answering(f, "430201", "4303010944"); // 68 F
    QVERIFY(f.open(0x43));
    const auto h = f.handler<ThermostatSetpointHandler>();
    QTRY_COMPARE(h->setpoint(1), 20.0);
    f.send("4303010944");
    f.send("4303020100"); // 0 C for a new type: equal to the absent value, nothing happens
    f.send("4303070115"); // 21 C for type 7, never listed
    // Type 7 is the last report sent, so its value shows that the repeat and the zero report have
    // been handled.
    QTRY_COMPARE(h->setpoint(7), 21.0);
    QCOMPARE(emitted(f.spy("setpointChanged")), (QList<QPair<int, double>> { { 1, 20.0 }, { 7, 21.0 } }));
    // Type 2 is missing because its report of 0 changed nothing, and a type joins the list with
    // its first change.
    QCOMPARE(h->supportedSetpoints(), (QList<quint8> { 1, 7 }));
    QCOMPARE(f.spy("supportedSetpointsChanged")->count(), 1);
    QCOMPARE(f.fixture.node()
                 ->specificHandlerData(0x43)
                 .toMap()
                 .value(QStringLiteral("supportedSetpoints"))
                 .toList(),
        QVariantList { 1 });
}

void TstThermostatSetpointHandler::setSetpointSends_data()
{
    QTest::addColumn<bool>("celsius");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<QList<QByteArray>>("sent");
    // Always Celsius, precision 2, four bytes, hundredths truncated toward zero.
    QTest::newRow("70 F") << false << 1 << 70.0 << frames({ "430201", "430101440000083f" });
    // 20.4 * 100 comes out just under 2040 in floating point, so truncation gives 2039, which is
    // 0x07f7.
    QTest::newRow("20.4 C truncated") << true << 1 << 20.4 << frames({ "430201", "43010144000007f7" });
    // -550 hundredths in four bytes, two's complement, are fffffdda. Type 2 is not in the stored
    // list, so this row also covers setting a new type.
    QTest::newRow("below zero") << true << 2 << -5.5 << frames({ "430201", "43010244fffffdda" });
    // Equal to the 20 degrees read at start, so neither a command nor a signal follows.
    QTest::newRow("value already stored") << true << 1 << 20.0 << frames({ "430201" });
}

void TstThermostatSetpointHandler::setSetpointSends()
{
    QFETCH(bool, celsius);
    QFETCH(int, type);
    QFETCH(double, temperature);
    QFETCH(QList<QByteArray>, sent);
    InterviewedNode f(2, { { 0x43, 2 } }, { { 0x43, setpointSettings({ 1 }, celsius) } });
    f.script = answering(f, "430201", "4303010114"); // 20 C
    QVERIFY(f.open(0x43));
    const auto h = f.handler<ThermostatSetpointHandler>();
    // The start answer has to be in first: it raises the one signal counted as before, and it is
    // the value the last row compares with.
    QTRY_COMPARE(f.spy("setpointChanged")->count(), 1);
    const int before = 1;
    h->setSetpoint(uchar(type), temperature);
    // Shown at once, before the device answers.
    QCOMPARE(f.spy("setpointChanged")->count(), before + (sent.size() > 1 ? 1 : 0));
    // The full value is kept, not the truncated one that was sent. 70 F passes through Celsius and
    // back, hence the small tolerance.
    QVERIFY(qAbs(h->setpoint(quint8(type)) - temperature) < 1e-9);
    QVERIFY(h->supportedSetpoints().contains(quint8(type)));
    h->onPoll();
    // A poll reads each listed type in list order, so after the set of type 2 it sends 430201 and
    // then 430202.
    QList<QByteArray> expected = sent;
    for (quint8 t : h->supportedSetpoints())
        expected << QByteArray::fromHex("4302") + char(t);
    QTRY_COMPARE(f.received(0x43), expected);
}

void TstThermostatSetpointHandler::unitSwitchResignals()
{
    InterviewedNode f(2, { { 0x43, 2 } }, { { 0x43, setpointSettings({ 1, 2 }, false) } });
    f.script = answering(f, "430201", "4303010114"); // 20 C
    QVERIFY(f.open(0x43));
    const auto h = f.handler<ThermostatSetpointHandler>();
    QTRY_COMPARE(h->setpoint(1), 68.0);
    QTRY_COMPARE(f.received(0x43).size(), 6); // type 2 stays unanswered: 5 tries
    // Drops the signal of the first read, so the list below holds just what the unit switch
    // raises.
    f.spy("setpointChanged")->clear();
    h->setReadoutInCelcius(true);
    // Each listed type is signalled again in the new unit, even type 2, which was never answered
    // and counts as 0 Celsius.
    QCOMPARE(emitted(f.spy("setpointChanged")), (QList<QPair<int, double>> { { 1, 20.0 }, { 2, 0.0 } }));
    QCOMPARE(f.spy("unitsChanged")->count(), 1);
    QCOMPARE(f.fixture.node()->specificHandlerData(0x43).toMap().value(QStringLiteral("readoutInCelcius")),
        QVariant(true));
    // Choosing the unit already in use must not signal again.
    h->setReadoutInCelcius(true);
    QCOMPARE(f.spy("unitsChanged")->count(), 1);
    h->setReadoutInCelcius(false);
    // The absent value is 0 Celsius and is converted like any other: 0 * 9 / 5 + 32 = 32.
    QCOMPARE(h->setpoint(2), 32.0);
}

void TstThermostatSetpointHandler::pollReadsEverySetpoint()
{
    InterviewedNode f(2, { { 0x43, 2 } }, { { 0x43, setpointSettings({ 1, 2 }, true) } });
    f.script = [&](const QByteArray& c) {
        if (c.startsWith(QByteArray::fromHex("4302")) && c.size() == 3)
            f.fixture.simNode->sendPlain(
                QByteArray::fromHex("4303") + c.mid(2, 1) + QByteArray::fromHex("0115"));
        return true;
    };
    QVERIFY(f.open(0x43));
    const auto h = f.handler<ThermostatSetpointHandler>();
    QTRY_COMPARE(f.received(0x43).size(), 2);
    h->setPollTimer(30);
    // Six commands are the two reads of the start and at least two full rounds of the timer.
    QTRY_VERIFY(f.received(0x43).size() >= 6);
    const QList<QByteArray> got = f.received(0x43);
    // Reads come in pairs, one for each type. The bound leaves out a last single command, since
    // the list may be taken in the middle of a round.
    for (int i = 0; i + 1 < got.size(); i += 2)
        QCOMPARE(got.mid(i, 2), frames({ "430201", "430202" }));
    // The later rounds bring the same 21 degrees, so each type signals just for its first answer.
    QCOMPARE(f.spy("setpointChanged")->count(), 2);
}

void TstThermostatSetpointHandler::names_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << QStringLiteral("Heating");
    QTest::newRow("13") << 13 << QStringLiteral("Away Heating");
    // Type 3 has no name although higher types do, and the fallback shows its number.
    QTest::newRow("3") << 3 << QStringLiteral("Unknown 3");
}

void TstThermostatSetpointHandler::names()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(ThermostatSetpointHandler::setpointTypeName(quint8(type)), name);
}

QTEST_GUILESS_MAIN(TstThermostatSetpointHandler)
#include "tst_thermostatsetpointhandler.moc"
