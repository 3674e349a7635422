#include "interviewednode.h"

#include "meshlink/handler/thermostatoperatingstatehandler.h"

using namespace Meshlink;

class TstThermostatOperatingStateHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void reportsSignalOnce_data();
    void reportsSignalOnce();
    void pollReadsState();
    void names_data();
    void names();
};

void TstThermostatOperatingStateHandler::reportsSignalOnce_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("emits");
    QTest::newRow("heating") << QByteArray::fromHex("420301") << 1 << 1;
    QTest::newRow("four low bits") << QByteArray::fromHex("420331") << 1 << 1;
    QTest::newRow("beyond the names") << QByteArray::fromHex("42030c") << 12 << 1;
    QTest::newRow("idle is the start value") << QByteArray::fromHex("420300") << 0 << 0;
}

// The state read at start and the same report sent again signal once at most.
void TstThermostatOperatingStateHandler::reportsSignalOnce()
{
    QFETCH(QByteArray, report);
    QFETCH(int, state);
    QFETCH(int, emits);
    InterviewedNode f(3, { { 0x42, 1 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("4202"))
            f.fixture.simNode->sendPlain(report);
        return true;
    };
    QVERIFY(f.open(0x42));
    const auto h = f.handler<ThermostatOperatingStateHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Thermostat Operating State"));
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    QCOMPARE(h->state(), quint8(state));
    f.fixture.simNode->sendPlain(report);
    f.send("4203"); // too short
    f.send("420309");
    QTRY_COMPARE(h->state(), quint8(9));
    QCOMPARE(f.spy("stateChanged")->count(), emits + 1);
    QCOMPARE(f.received(0x42), frames({ "4202" }));
}

void TstThermostatOperatingStateHandler::pollReadsState()
{
    InterviewedNode f(3, { { 0x42, 1 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("4202"))
            f.send("420302");
        return true;
    };
    QVERIFY(f.open(0x42));
    const auto h = f.handler<ThermostatOperatingStateHandler>();
    QTRY_COMPARE(h->state(), quint8(2));
    h->setPollTimer(30);
    QTRY_VERIFY(f.received(0x42).size() >= 4);
    QCOMPARE(f.spy("stateChanged")->count(), 1);
}

void TstThermostatOperatingStateHandler::names_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("Idle");
    QTest::newRow("6") << 6 << QStringLiteral("Vent/Economizer");
    QTest::newRow("11") << 11 << QStringLiteral("3rd Stage Aux Heat");
    QTest::newRow("12") << 12 << QStringLiteral("Unknown");
}

void TstThermostatOperatingStateHandler::names()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(ThermostatOperatingStateHandler::stateName(quint8(state)), name);
}

QTEST_GUILESS_MAIN(TstThermostatOperatingStateHandler)
#include "tst_thermostatoperatingstatehandler.moc"
