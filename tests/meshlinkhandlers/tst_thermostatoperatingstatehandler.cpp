/*
 * Checks the handler of command class 0x42. Shared templates from the support header do the report
 * and poll tests for the class byte and handler type given here, while the state names, which are
 * particular to this handler, have their own table.
 */
#include "thermostattestsupport.h"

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
    // The rows are built for this class byte, so it has to match the one handed to the check
    // below.
    StateHandlerChecks::reportsSignalOnceData(0x42);
}

void TstThermostatOperatingStateHandler::reportsSignalOnce()
{
    StateHandlerChecks::reportsSignalOnce<ThermostatOperatingStateHandler>(
        0x42, QStringLiteral("Thermostat Operating State"));
}

void TstThermostatOperatingStateHandler::pollReadsState()
{
    StateHandlerChecks::pollReadsState<ThermostatOperatingStateHandler>(0x42);
}

void TstThermostatOperatingStateHandler::names_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("Idle");
    QTest::newRow("6") << 6 << QStringLiteral("Vent/Economizer");
    QTest::newRow("11") << 11 << QStringLiteral("3rd Stage Aux Heat");
    // State 12 follows the last name checked here and pins the fallback, which leaves out the
    // number.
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
