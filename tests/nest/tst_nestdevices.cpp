// The Nest plug-in's device-manager side in a real device-manager runtime: descriptions published
// from the registry, devices and controls that follow the client's signals, value requests turned
// into writes against a local HTTPS server, and revoked authorisation.

#include "httppeer.h"
#include "nest.h"
#include "nestcomponent.h"
#include "nestcomponentmanagerfe.h"
#include "nestdevice.h"
#include "nestdevicecollection.h"
#include "nestplugindevice.h"
#include "nestthermostatcontrol.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/engineservice.h"
#include "shared/listdconfig.h"
#include "shared/metatypes.h"
#include "testcertificate.h"
#include "zandor/izandorcomponentmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace Nortavex;
using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;
using ZandorTest::HttpRequest;

namespace
{
const QString kToken = QStringLiteral("tok-ONE");

// Two thermostats (one offline, in Celsius) and a structure, in one put on "/".
const QString kFirstPut = QStringLiteral(R"({"path": "/", "data": {
    "devices": {"thermostats": {
        "aaa": {"name": "Hall", "is_online": true, "hvac_mode": "heat", "temperature_scale": "F",
                "ambient_temperature_f": 70, "target_temperature_f": 68, "can_heat": true, "can_cool": false},
        "bbb": {"name": "Den", "is_online": false, "hvac_mode": "off", "temperature_scale": "C",
                "ambient_temperature_c": 21, "target_temperature_c": 20, "can_heat": true, "can_cool": true}}},
    "structures": {"ccc": {"name": "Home", "away": "home"}}}})");

// The back end's half of the plug-in in a device-manager runtime, its client pointed at the peer
// whose stream stays silent: the registry is fed through the client directly.
struct Fixture {
    HttpPeer peer;
    EngineHub hub;
    QTemporaryDir dir;
    NestPluginDevice device { true };
    std::unique_ptr<DeviceManagerRuntime> runtime;
    Component* stored = nullptr;

    bool setUp(const ZandorTest::TestCertificate& certificate)
    {
        if (!peer.start(&certificate))
            return false;
        peer.setResponder([](const HttpRequest& request) {
            HttpAnswer answer;
            answer.silent = request.method == "GET" && request.target.startsWith("/?");
            answer.body = "{}";
            return answer;
        });
        Nest::setEndpoints({ peer.url(QString()), peer.url(QString()), peer.url(QString()),
            QStringLiteral("cid"), QStringLiteral("csecret") });
        runtime.reset(new DeviceManagerRuntime(hub, dir.path(), nullptr));
        if (!runtime->load())
            return false;
        runtime->attachDevice(&device);
        Component description;
        description.setName(QStringLiteral("Nest"));
        description.setPluginId(NestPluginDevice::DeviceId);
        description.setConfig(QStringLiteral("{\"accessToken\": \"%1\"}").arg(kToken));
        stored = runtime->addComponent(description, QString());
        return stored && component() && peer.waitForRequests(1);
    }
    ~Fixture() { runtime->shutdown(); }

    IZandorComponentManager* manager() { return device.componentManager(); }
    DeviceCollection* collection() { return manager()->deviceCollection(); }
    NestComponent* component()
    {
        return qobject_cast<NestComponent*>(collection()->findComponent(stored->id()));
    }
    void put(const QString& json) { component()->client()->onWSText(QStringLiteral("put"), json); }
    Device* device_(const QString& internalId) { return component()->findDeviceByInternalId(internalId); }
    Control* control(const QString& deviceId, const QString& controlId)
    {
        Device* d = device_(deviceId);
        if (!d)
            return nullptr;
        for (Control* c : d->controls())
            if (c->internalId() == controlId)
                return c;
        return nullptr;
    }
    // Requests after the stream's own.
    QList<HttpRequest> writes()
    {
        QList<HttpRequest> all = peer.requests();
        all.removeFirst();
        return all;
    }
};

QString hvacList(bool cool, bool heat)
{
    ListDConfig list;
    if (cool)
        list.addKV(QStringLiteral("Cool"), QStringLiteral("cool"));
    if (heat)
        list.addKV(QStringLiteral("Heat"), QStringLiteral("heat"));
    if (cool && heat)
        list.addKV(QStringLiteral("Heat-Cool"), QStringLiteral("heat-cool"));
    list.addKV(QStringLiteral("Off"), QStringLiteral("off"));
    return list.serialize();
}
} // namespace

class tst_NestDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        DeviceManagerRuntime::defaults().valueSaveDelayMs = 10;
        QVERIFY2(m_certificate.isValid(), qPrintable(m_certificate.error()));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(m_certificate.caFile()));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    // One put with two thermostats and a structure: one set of descriptions in Nest id order, then
    // live devices and controls built from them.
    void publishesDevices()
    {
        Fixture f;
        QVERIFY(f.setUp(m_certificate));
        QCOMPARE(f.peer.requests().first().target, QByteArray("/?auth=") + kToken.toUtf8());
        QSignalSpy created(f.manager(), &IZandorComponentManager::createDevices);
        QSignalSpy deleted(f.manager(), &IZandorComponentManager::deleteDevice);
        f.put(kFirstPut);
        QCOMPARE(created.count(), 1);
        QCOMPARE(deleted.count(), 0);
        const ComponentPtr carrier = created.first().first().value<ComponentPtr>();
        QCOMPARE(carrier->id(), f.stored->id());
        QCOMPARE(carrier->pluginId(), quint64(707));
        const QList<Device*> devices = carrier->findDevices(QString());
        QCOMPARE(devices.size(), 3);
        const QStringList ids { "T-aaa", "T-bbb", "X-ccc" };
        const QStringList names { "Hall", "Den", "Home" };
        const QStringList templates { "THERMOSTAT", "THERMOSTAT", "" };
        const QList<Device::Status> statuses { Device::OK, Device::UNKNOWN, Device::OK };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(devices.at(i)->internalId(), ids.at(i));
            QCOMPARE(devices.at(i)->name(), names.at(i));
            QCOMPARE(devices.at(i)->devTemplate(), templates.at(i));
            QCOMPARE(devices.at(i)->status(), statuses.at(i));
        }
        // Controls: internal id, name, type, value, display configuration.
        const auto describe = [](Device* device) {
            QStringList out;
            for (const Control* c : device->controls())
                out << QStringLiteral("%1|%2|%3|%4|%5")
                           .arg(c->internalId(), c->name())
                           .arg(c->dtype())
                           .arg(c->value(), c->dconfig());
            return out;
        };
        QCOMPARE(describe(devices.at(0)),
            (QStringList { "AMBIENT|Temperature|0|70|", "TARGET|Target Temperature|4|68|",
                "HVACMODE|HVAC Mode|7|heat|" + hvacList(false, true) }));
        QCOMPARE(describe(devices.at(1)),
            (QStringList { "AMBIENT|Temperature|0|21|", "TARGET|Target Temperature|4|20|",
                "HVACMODE|HVAC Mode|7|off|" + hvacList(true, true) }));
        ListDConfig awayList;
        awayList.addKV(QStringLiteral("Away"), QStringLiteral("away"));
        awayList.addKV(QStringLiteral("Home"), QStringLiteral("home"));
        awayList.addKV(QStringLiteral("Auto-Away"), QStringLiteral("auto-away"));
        const QString away = awayList.serialize();
        QCOMPARE(describe(devices.at(2)), (QStringList { "AWAY|Home Away State|7|home|" + away }));

        // The live objects: Nest classes, started with the object's online flag; only the mode
        // control is a list.
        QVERIFY(qobject_cast<NestDevice*>(f.device_("T-aaa")));
        QCOMPARE(f.device_("T-aaa")->status(), Device::OK);
        QCOMPARE(f.device_("T-bbb")->status(), Device::UNKNOWN);
        QVERIFY(qobject_cast<NestThermostatControl*>(f.control("T-aaa", "AMBIENT")));
        QCOMPARE(f.control("T-aaa", "AMBIENT")->dconfig(), QString());
        QCOMPARE(f.control("T-aaa", "TARGET")->dconfig(), QString());
        QCOMPARE(f.control("T-aaa", "HVACMODE")->dconfig(), hvacList(false, true));
        QCOMPARE(f.control("X-ccc", "AWAY")->value(), QStringLiteral("home"));

        // The same put again changes nothing; a later one without "bbb" deletes its device only.
        f.put(kFirstPut);
        QCOMPARE(created.count(), 1);
        QCOMPARE(deleted.count(), 0);
        const quint64 bbb = f.device_("T-bbb")->id();
        f.put(QStringLiteral(R"({"path": "/devices", "data": {"thermostats": {"aaa": {}}}})"));
        QCOMPARE(created.count(), 1);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.first().first().toULongLong(), bbb);
        QTRY_VERIFY(!f.collection()->findDevice(bbb));
        QVERIFY(f.device_("X-ccc"));

        // An alarm added later: descriptions for the new object only.
        f.put(QStringLiteral(R"({"path": "/devices", "data": {"thermostats": {"aaa": {}},
            "smoke_co_alarms": {"sss": {"name": "Hall alarm", "is_online": true, "co_alarm_state": "ok",
            "smoke_alarm_state": "warning", "battery_health": "ok"}}}})"));
        QCOMPARE(created.count(), 2);
        const QList<Device*> alarm = created.last().first().value<ComponentPtr>()->findDevices(QString());
        QCOMPARE(alarm.size(), 1);
        QCOMPARE(alarm.first()->internalId(), QStringLiteral("S-sss"));
        QCOMPARE(alarm.first()->devTemplate(), QString());
        QCOMPARE(describe(alarm.first()),
            (QStringList { "COALARMSTATE|CO Alarm State|0|ok|",
                "SMOKEALARMSTATE|Smoke Alarm State|0|warning|", "BATTERYHEALTH|Battery Health|0|ok|" }));
    }

    // Values, lists, names and statuses follow the stream; equal values report nothing.
    void followsTheStream()
    {
        Fixture f;
        QVERIFY(f.setUp(m_certificate));
        f.put(kFirstPut);
        QSignalSpy values(f.manager(), &IZandorComponentManager::hardwareValueChanged);
        QSignalSpy statuses(f.manager(), &IZandorComponentManager::hardwareStatusChanged);
        QSignalSpy controls(f.manager(), &IZandorComponentManager::controlChanged);
        QSignalSpy devices(f.manager(), &IZandorComponentManager::deviceChanged);
        const QString hall = QStringLiteral(R"({"path": "/devices", "data": {"thermostats": {"aaa": %1,
            "bbb": {"is_online": true}}}})");
        f.put(hall.arg(R"({"ambient_temperature_f": 70.5})"));
        f.put(hall.arg(R"({"ambient_temperature_f": 70.5})"));
        QCOMPARE(values.count(), 1);
        QCOMPARE(values.first().at(0).toULongLong(), f.control("T-aaa", "AMBIENT")->id());
        QCOMPARE(values.first().at(1).toString(), QStringLiteral("70.5"));
        QCOMPARE(values.first().at(2).toString(), QStringLiteral("Hardware"));
        QCOMPARE(statuses.count(), 1);
        QCOMPARE(statuses.first().at(0).toULongLong(), f.device_("T-bbb")->id());
        QCOMPARE(statuses.first().at(1).value<Device::Status>(), Device::OK);

        // Cooling becomes possible: the mode list grows, on the mode control only.
        f.put(hall.arg(R"({"can_cool": true})"));
        QCOMPARE(f.control("T-aaa", "HVACMODE")->dconfig(), hvacList(true, true));
        QCOMPARE(f.control("T-aaa", "AMBIENT")->dconfig(), QString());
        QCOMPARE(controls.count(), 1);
        QCOMPARE(controls.first().at(0).value<ControlPtr>()->dconfig(), hvacList(true, true));
        QCOMPARE(controls.first().at(1).toString(), QStringLiteral("Nest"));

        // A new name reaches the device and the host.
        f.put(hall.arg(R"({"name": "Hallway", "hvac_mode": "cool"})"));
        QCOMPARE(f.device_("T-aaa")->name(), QStringLiteral("Hallway"));
        QCOMPARE(devices.count(), 1);
        QCOMPARE(devices.first().at(0).value<DevicePtr>()->name(), QStringLiteral("Hallway"));
        QCOMPARE(devices.first().at(1).toString(), QStringLiteral("Nest"));
        QCOMPARE(f.control("T-aaa", "HVACMODE")->value(), QStringLiteral("cool"));
        QTRY_COMPARE(f.runtime->storage()->control(f.control("T-aaa", "HVACMODE")->id())->value(),
            QStringLiteral("cool"));
    }

    void valueRequests_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");

        const QByteArray auth = "?auth=" + kToken.toUtf8();
        QTest::newRow("mode") << "T-aaa"
                              << "HVACMODE"
                              << "cool"
                              << "/devices/thermostats/aaa/" + auth << QByteArray(R"({"hvac_mode": "cool"})");
        QTest::newRow("target in celsius")
            << "T-bbb"
            << "TARGET"
            << "21.5"
            << "/devices/thermostats/bbb/" + auth << QByteArray(R"({"target_temperature_c": 21.5})");
        QTest::newRow("away") << "X-ccc"
                              << "AWAY"
                              << "away"
                              << "/structures/ccc/" + auth << QByteArray(R"({"away": "away"})");
        QTest::newRow("target not a number") << "T-aaa"
                                             << "TARGET"
                                             << "abc" << QByteArray() << QByteArray();
        QTest::newRow("empty target") << "T-aaa"
                                      << "TARGET"
                                      << "" << QByteArray() << QByteArray();
        QTest::newRow("ambient") << "T-aaa"
                                 << "AMBIENT"
                                 << "60" << QByteArray() << QByteArray();
        QTest::newRow("alarm") << "S-sss"
                               << "COALARMSTATE"
                               << "ok" << QByteArray() << QByteArray();
    }

    // A request becomes a write, or nothing; the value changes only when the stream says so.
    void valueRequests()
    {
        QFETCH(QString, device);
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);

        Fixture f;
        QVERIFY(f.setUp(m_certificate));
        f.put(kFirstPut);
        f.put(QStringLiteral(
            R"({"path": "/devices", "data": {"smoke_co_alarms": {"sss": {"co_alarm_state": "warning"}}}})"));
        Control* c = f.control(device, control);
        QVERIFY(c);
        if (device.startsWith(QLatin1Char('T')) || device.startsWith(QLatin1Char('X'))) {
            const QString before = c->value();
            f.runtime->changeControlValue(c->id(), value, QStringLiteral("user"));
            QCOMPARE(c->value(), before);
        } else {
            // An alarm control is read-only towards the service.
            f.runtime->changeControlValue(c->id(), value, QStringLiteral("user"));
        }
        // A known write after it marks the end of what the request sent (writes travel on
        // connections of their own: an expected write is waited for first).
        if (!target.isEmpty())
            QVERIFY(f.peer.waitForRequests(2));
        f.runtime->changeControlValue(
            f.control("X-ccc", "AWAY")->id(), QStringLiteral("auto-away"), QString());
        const int expected = target.isEmpty() ? 1 : 2;
        QVERIFY(f.peer.waitForRequests(1 + expected));
        QTest::qWait(20);
        const QList<HttpRequest> writes = f.writes();
        QCOMPARE(writes.size(), expected);
        if (!target.isEmpty()) {
            QCOMPARE(writes.first().method, QByteArray("PUT"));
            QCOMPARE(writes.first().target, target);
            QCOMPARE(writes.first().body, body);
        }
        QCOMPARE(writes.last().body, QByteArray(R"({"away": "auto-away"})"));
    }

    // A revoked token is stored empty by the component, every device turns to status 2, and a new
    // token from an editor restarts the stream with it.
    void revokedAuthorization()
    {
        Fixture f;
        QVERIFY(f.setUp(m_certificate));
        f.put(kFirstPut);
        QSignalSpy configs(f.manager(), &IZandorComponentManager::updateConfig);
        f.component()->client()->onWSText(QStringLiteral("auth_revoked"), QStringLiteral("{}"));
        QVERIFY(!configs.isEmpty());
        QCOMPARE(configs.first().at(0).value<DMObject::Type>(), DMObject::COMPONENT);
        QCOMPARE(configs.first().at(1).toULongLong(), f.stored->id());
        const QString empty
            = QString::fromUtf8(QJsonDocument(QJsonObject { { "accessToken", "" } }).toJson());
        QCOMPARE(configs.first().at(2).toString(), empty);
        QCOMPARE(configs.first().at(3).toString(), QStringLiteral("hardware"));
        QCOMPARE(f.runtime->storage()->component(f.stored->id())->config(), empty);
        for (const QString& id : { "T-aaa", "T-bbb", "X-ccc" }) {
            QCOMPARE(f.device_(id)->status(), Device::ERROR);
            QCOMPARE(f.runtime->storage()->device(f.device_(id)->id())->status(), Device::ERROR);
        }
        QCOMPARE(f.peer.requests().size(), 1);

        f.runtime->updateConfig(DMObject::COMPONENT, f.stored->id(),
            QStringLiteral("{\"accessToken\": \"tok-TWO\"}"), QStringLiteral("Edit Component"));
        QVERIFY(f.peer.waitForRequests(2));
        QCOMPARE(f.peer.requests().at(1).target, QByteArray("/?auth=tok-TWO"));
        // The objects were marked offline: the next report brings the devices back.
        f.put(kFirstPut);
        QCOMPARE(f.device_("T-aaa")->status(), Device::OK);
        QCOMPARE(f.device_("T-bbb")->status(), Device::ERROR);
    }

    // Descriptions the collection cannot place become plain objects; a device of an unknown object
    // starts with status 0 and keeps its name; the front end's flags.
    void fallbacks()
    {
        Fixture f;
        QVERIFY(f.setUp(m_certificate));
        f.put(kFirstPut);
        NestDeviceCollection* collection = qobject_cast<NestDeviceCollection*>(f.collection());
        QVERIFY(collection);
        Device description;
        description.setInternalId(QStringLiteral("Q-xyz"));
        description.setName(QStringLiteral("Odd"));
        Device* odd = collection->createDevice(description, f.component());
        QVERIFY(odd && !qobject_cast<NestDevice*>(odd));
        Control controlDescription;
        controlDescription.setInternalId(QStringLiteral("AMBIENT"));
        Control* plain = collection->createControl(controlDescription, odd);
        QVERIFY(plain && !qobject_cast<NestThermostatControl*>(plain));
        DeviceCollection plainCollection(1);
        Component* foreign = plainCollection.createComponent(Component());
        description.setInternalId(QStringLiteral("T-aaa"));
        QVERIFY(!qobject_cast<NestDevice*>(collection->createDevice(description, foreign)));

        description.setInternalId(QStringLiteral("T-zzz"));
        description.setStatus(Device::OK);
        auto* unknown = qobject_cast<NestDevice*>(collection->createDevice(description, f.component()));
        QVERIFY(unknown);
        unknown->start();
        QCOMPARE(unknown->status(), Device::UNKNOWN);
        QCOMPARE(unknown->name(), QStringLiteral("Odd"));
        auto* known = qobject_cast<NestDevice*>(f.device_("T-aaa"));
        known->setName(QStringLiteral("stale"));
        known->start();
        QCOMPARE(known->name(), QStringLiteral("Hall"));
        QCOMPARE(known->status(), Device::OK);

        NestComponentManagerFE frontEnd(707);
        for (DMObject* object : { static_cast<DMObject*>(f.component()), static_cast<DMObject*>(known),
                 static_cast<DMObject*>(plain) })
            QCOMPARE(int(frontEnd.flags(object)), 89);
        QCOMPARE(frontEnd.deviceCollection()->pluginId(), quint64(707));
    }

private:
    ZandorTest::TestCertificate m_certificate;
};

QTEST_MAIN(tst_NestDevices)
#include "tst_nestdevices.moc"
