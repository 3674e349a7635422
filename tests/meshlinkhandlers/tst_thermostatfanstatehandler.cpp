/*
 * Checks the handler of command class 0x45. The report and poll tests run in shared templates from
 * the support header, which get the class byte and the handler type, and just the table of state
 * names is kept here.
 */
#include "thermostattestsupport.h"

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
    // Rows and check must be given the same class byte, so a change here goes with one in
    // reportsSignalOnce().
    StateHandlerChecks::reportsSignalOnceData(0x45);
}

void TstThermostatFanStateHandler::reportsSignalOnce()
{
    StateHandlerChecks::reportsSignalOnce<ThermostatFanStateHandler>(
        0x45, QStringLiteral("Thermostat Fan State"));
}

void TstThermostatFanStateHandler::pollReadsState()
{
    StateHandlerChecks::pollReadsState<ThermostatFanStateHandler>(0x45);
}

void TstThermostatFanStateHandler::names_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("Idle");
    QTest::newRow("1") << 1 << QStringLiteral("Running / Running Low");
    QTest::newRow("2") << 2 << QStringLiteral("Running High");
    // State 3 has no name of its own and pins the fallback, a plain word without the number.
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
