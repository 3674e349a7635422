// The Nest registry fed with "put" events: objects created, updated and removed, their signals
// relayed by the client, the value lists and the internal ids.

#include "nest.h"
#include "nestsmokecoalarm.h"
#include "neststructure.h"
#include "nestthermostat.h"
#include "shared/listdconfig.h"

#include <QSignalSpy>

#include <QtTest>

using namespace Nortavex;

class tst_NestObjects : public QObject
{
    Q_OBJECT

private slots:
    void putCreatesAndRepeatsNothing();
    void putDevicesRemoves();
    void thermostatUnits();
    void names_data();
    void names();
    void structureComesOnline();
    void ignoredPuts_data();
    void ignoredPuts();
    void valueLists();
    void internalIds_data();
    void internalIds();
    void hvacModeTexts();

private:
    static QString put(const QString& path, const QString& data)
    {
        return QStringLiteral("{\"path\": \"%1\", \"data\": %2}").arg(path, data);
    }
};

namespace
{
const QString kHome = QStringLiteral(
    R"({"devices": {"thermostats": {"t2": {"name": "Hall", "is_online": true, "hvac_mode": "heat",)"
    R"( "temperature_scale": "C", "ambient_temperature_c": 19.5, "target_temperature_c": 21,)"
    R"( "can_heat": true}, "t1": {"name": "Den", "is_online": true}}},)"
    R"( "structures": {"s1": {"name": "Home", "away": "home"}}})");
}

void tst_NestObjects::putCreatesAndRepeatsNothing()
{
    Nest nest;
    QSignalSpy list(&nest, &Nest::nestDeviceListChanged);
    QSignalSpy names(&nest, &Nest::nameChanged);
    QSignalSpy modes(&nest, &Nest::hvacModeChanged);
    QSignalSpy targets(&nest, &Nest::targetTemperatureChanged);
    QSignalSpy away(&nest, &Nest::awayChanged);
    QSignalSpy online(&nest, &Nest::onlineChanged);
    // One put updates thermostats and structures together.
    nest.onWSText(QStringLiteral("put"), put(QStringLiteral("/"), kHome));
    QCOMPARE(list.count(), 1);
    QCOMPARE(nest.objects().keys(), (QStringList { "s1", "t1", "t2" }));
    QVERIFY(nest.thermostat(QStringLiteral("t2")));
    QVERIFY(nest.structure(QStringLiteral("s1")));
    QVERIFY(!nest.thermostat(QStringLiteral("s1")));
    QCOMPARE(names.count(), 3);
    QCOMPARE(modes.count(), 1);
    QCOMPARE(modes.first().at(0).toString(), QStringLiteral("t2"));
    QCOMPARE(targets.first(), (QList<QVariant> { QStringLiteral("t2"), 21.0 }));
    QCOMPARE(away.first(), (QList<QVariant> { QStringLiteral("s1"), QStringLiteral("home") }));
    QCOMPARE(online.count(), 3);
    QCOMPARE(nest.thermostat(QStringLiteral("t2"))->tempUnits(), NestThermostat::Celsius);
    QCOMPARE(nest.thermostat(QStringLiteral("t2"))->ambient(), 19.5);

    const int emitted = names.count() + modes.count() + targets.count() + away.count() + online.count();
    nest.onWSText(QStringLiteral("put"), put(QStringLiteral("/"), kHome));
    QCOMPARE(list.count(), 1);
    QCOMPARE(names.count() + modes.count() + targets.count() + away.count() + online.count(), emitted);
    QCOMPARE(nest.objects().size(), 3);
}

void tst_NestObjects::putDevicesRemoves()
{
    Nest nest;
    nest.onWSText(QStringLiteral("put"),
        put(QStringLiteral("/devices"),
            QStringLiteral(
                R"({"thermostats": {"a": {}, "b": {}}, "smoke_co_alarms": {"z": {"co_alarm_state": "ok"}}})")));
    QCOMPARE(nest.objects().size(), 3);
    QCOMPARE(nest.smokeCoAlarm(QStringLiteral("z"))->coAlarmState(), QStringLiteral("ok"));
    QSignalSpy list(&nest, &Nest::nestDeviceListChanged);
    QPointer<NestObject> gone = nest.object(QStringLiteral("b"));
    nest.onWSText(QStringLiteral("put"),
        put(QStringLiteral("/devices"), QStringLiteral(R"({"thermostats": {"a": {}}})")));
    QCOMPARE(list.count(), 1);
    QCOMPARE(nest.objects().keys(), (QStringList { "a", "z" }));
    QTRY_VERIFY(!gone);
}

void tst_NestObjects::thermostatUnits()
{
    Nest nest;
    nest.onWSText(QStringLiteral("put"),
        put(QStringLiteral("/devices"),
            QStringLiteral(R"({"thermostats": {"t": {"temperature_scale": "F", "ambient_temperature_f": 70,)"
                           R"( "ambient_temperature_c": 21}}})")));
    NestThermostat* t = nest.thermostat(QStringLiteral("t"));
    QCOMPARE(t->ambient(), 70.0);
    QSignalSpy units(&nest, &Nest::tempUnitsChanged);
    QSignalSpy ambient(&nest, &Nest::ambientChanged);
    nest.onWSText(QStringLiteral("put"),
        put(QStringLiteral("/devices"),
            QStringLiteral(R"({"thermostats": {"t": {"temperature_scale": "C", "ambient_temperature_f": 70,)"
                           R"( "ambient_temperature_c": 21}}})")));
    QCOMPARE(units.count(), 1);
    QCOMPARE(ambient.first().at(1).toDouble(), 21.0);
    // An unknown scale selects Celsius; an unknown mode is Off.
    nest.onWSText(QStringLiteral("put"),
        put(QStringLiteral("/devices"),
            QStringLiteral(R"({"thermostats": {"t": {"temperature_scale": "K", "hvac_mode": "eco"}}})")));
    QCOMPARE(t->tempUnits(), NestThermostat::Celsius);
    QCOMPARE(t->hvacMode(), NestThermostat::Off);
}

void tst_NestObjects::names_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("name");
    QTest::newRow("long name when name empty") << R"({"name": "", "name_long": "Long"})"
                                               << "Long";
    QTest::newRow("name missing keeps") << R"({"is_online": true})"
                                        << "First";
    QTest::newRow("not a text reads empty") << R"({"name": 5})"
                                            << "First";
}

void tst_NestObjects::names()
{
    QFETCH(QString, second);
    QFETCH(QString, name);
    Nest nest;
    nest.updateObjects(
        QJsonDocument::fromJson(R"({"a": {"name": "First"}})").object(), NestObject::Thermostat);
    nest.updateObjects(QJsonDocument::fromJson(QStringLiteral("{\"a\": %1}").arg(second).toUtf8()).object(),
        NestObject::Thermostat);
    QCOMPARE(nest.object(QStringLiteral("a"))->name(), name);
}

void tst_NestObjects::structureComesOnline()
{
    Nest nest;
    QSignalSpy online(&nest, &Nest::onlineChanged);
    nest.updateObjects(QJsonDocument::fromJson(R"({"s": {}})").object(), NestObject::Structure);
    QCOMPARE(online.count(), 1);
    QCOMPARE(online.first(), (QList<QVariant> { QStringLiteral("s"), true }));
    nest.stopStreaming();
    QVERIFY(!nest.object(QStringLiteral("s"))->isOnline());
    QCOMPARE(online.count(), 1);
    nest.updateObjects(QJsonDocument::fromJson(R"({"s": {}})").object(), NestObject::Structure);
    QCOMPARE(online.count(), 2);
}

void tst_NestObjects::ignoredPuts_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("text");
    QTest::newRow("not json") << "put"
                              << "{nope";
    QTest::newRow("other path") << "put" << put(QStringLiteral("/structures"), kHome);
    QTest::newRow("keep-alive") << "keep-alive"
                                << "null";
}

void tst_NestObjects::ignoredPuts()
{
    QFETCH(QString, event);
    QFETCH(QString, text);
    Nest nest;
    QSignalSpy list(&nest, &Nest::nestDeviceListChanged);
    nest.onWSText(event, text);
    QCOMPARE(list.count(), 0);
    QVERIFY(nest.objects().isEmpty());
}

void tst_NestObjects::valueLists()
{
    // The lists as the device manager reads them: display text and value, in order.
    const auto entries = [](const QString& text) {
        ListDConfig list;
        QStringList out;
        if (!list.deserialize(text))
            return QStringList { QStringLiteral("unreadable") };
        for (const ListKeyValueDConfig& kv : list.values())
            out << kv.key() + QLatin1Char('=') + kv.value();
        return out;
    };
    NestThermostat t(QStringLiteral("t"), nullptr);
    t.update(QJsonDocument::fromJson(R"({"can_heat": true})").object());
    QCOMPARE(entries(t.hvacModeValues()), (QStringList { "Heat=heat", "Off=off" }));
    t.update(QJsonDocument::fromJson(R"({"can_cool": true})").object());
    QCOMPARE(entries(t.hvacModeValues()),
        (QStringList { "Cool=cool", "Heat=heat", "Heat-Cool=heat-cool", "Off=off" }));
    t.update(QJsonDocument::fromJson(R"({"can_heat": false})").object());
    QCOMPARE(entries(t.hvacModeValues()), (QStringList { "Cool=cool", "Off=off" }));
    NestStructure s(QStringLiteral("s"), nullptr);
    QCOMPARE(entries(s.awayValues()), (QStringList { "Away=away", "Home=home", "Auto-Away=auto-away" }));
}

void tst_NestObjects::internalIds_data()
{
    QTest::addColumn<QString>("internalId");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("nestId");
    QTest::addColumn<int>("type");
    QTest::newRow("thermostat") << "T-abc" << true << "abc" << int(NestObject::Thermostat);
    QTest::newRow("alarm") << "S-xyz" << true << "xyz" << int(NestObject::SmokeCoAlarm);
    QTest::newRow("structure, any second character") << "X_q1" << true << "q1" << int(NestObject::Structure);
    QTest::newRow("unknown leaves the type") << "Q-xyz" << false << "" << int(NestObject::SmokeCoAlarm);
}

void tst_NestObjects::internalIds()
{
    QFETCH(QString, internalId);
    QFETCH(bool, ok);
    QFETCH(QString, nestId);
    QFETCH(int, type);
    QString id;
    NestObject::ObjectType kind = NestObject::SmokeCoAlarm;
    QCOMPARE(NestObject::internalIdToNestId(internalId, id, kind), ok);
    QCOMPARE(id, nestId);
    QCOMPARE(int(kind), type);
    if (ok && internalId.at(1) == QLatin1Char('-'))
        QCOMPARE(NestObject::nestIdToInternalId(nestId, kind), internalId);
}

void tst_NestObjects::hvacModeTexts()
{
    for (auto mode :
        { NestThermostat::Off, NestThermostat::Cool, NestThermostat::Heat, NestThermostat::HeatCool })
        QCOMPARE(NestThermostat::hvacModeFromString(NestThermostat::hvacModeToString(mode)), mode);
    QCOMPARE(NestThermostat::hvacModeFromString(QStringLiteral("Heat")), NestThermostat::Off);
    QCOMPARE(NestThermostat::hvacModeToString(NestThermostat::HVACMode(9)), QStringLiteral("off"));
}

QTEST_GUILESS_MAIN(tst_NestObjects)
#include "tst_nestobjects.moc"
