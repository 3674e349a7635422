#include "interviewednode.h"

#include "meshlink/handler/thermostatfanstatehandler.h"

using namespace Meshlink;

class TstThermostatFanStateHandler : public QObject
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

void TstThermostatFanStateHandler::reportsSignalOnce_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("emits");
    QTest::newRow("heating") << QByteArray::fromHex("450301") << 1 << 1;
    QTest::newRow("four low bits") << QByteArray::fromHex("450331") << 1 << 1;
    QTest::newRow("beyond the names") << QByteArray::fromHex("45030c") << 12 << 1;
    QTest::newRow("idle is the start value") << QByteArray::fromHex("450300") << 0 << 0;
}

// The state read at start and the same report sent again signal once at most.
void TstThermostatFanStateHandler::reportsSignalOnce()
{
    QFETCH(QByteArray, report);
    QFETCH(int, state);
    QFETCH(int, emits);
    InterviewedNode f(3, { { 0x45, 1 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("4502"))
            f.fixture.simNode->sendPlain(report);
        return true;
    };
    QVERIFY(f.open(0x45));
    const auto h = f.handler<ThermostatFanStateHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Thermostat Fan State"));
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    QCOMPARE(h->state(), quint8(state));
    f.fixture.simNode->sendPlain(report);
    f.send("4503"); // too short
    f.send("450309");
    QTRY_COMPARE(h->state(), quint8(9));
    QCOMPARE(f.spy("stateChanged")->count(), emits + 1);
    QCOMPARE(f.received(0x45), frames({ "4502" }));
}

void TstThermostatFanStateHandler::pollReadsState()
{
    InterviewedNode f(3, { { 0x45, 1 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("4502"))
            f.send("450302");
        return true;
    };
    QVERIFY(f.open(0x45));
    const auto h = f.handler<ThermostatFanStateHandler>();
    QTRY_COMPARE(h->state(), quint8(2));
    h->setPollTimer(30);
    QTRY_VERIFY(f.received(0x45).size() >= 4);
    QCOMPARE(f.spy("stateChanged")->count(), 1);
}

void TstThermostatFanStateHandler::names_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("Idle");
    QTest::newRow("1") << 1 << QStringLiteral("Running / Running Low");
    QTest::newRow("2") << 2 << QStringLiteral("Running High");
    QTest::newRow("3") << 3 << QStringLiteral("Unknown");
}

void TstThermostatFanStateHandler::names()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(ThermostatFanStateHandler::stateName(quint8(state)), name);
}

QTEST_GUILESS_MAIN(TstThermostatFanStateHandler)
#include "tst_thermostatfanstatehandler.moc"
