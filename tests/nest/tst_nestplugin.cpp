// The Nest plug-in loaded as a real plug-in by the real engine, with a front end joined to the
// engine by its device-manager channel; the Nest service (event stream, writes, token exchange and
// token check) is a local HTTPS server. Also: the installation file the build writes.

#include "editnestwidget.h"
#include "enginefixture.h"
#include "httppeer.h"
#include "nest.h"
#include "nestcomponentmanagerfe.h"
#include "shared/devicecollection.h"
#include "shared/devicemanagercommands.h"
#include "shared/devicemanagercommunications.h"
#include "shared/devicemanagermirror.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/locallink.h"
#include "shared/metatypes.h"
#include "shared/pluginmanager.h"
#include "testcertificate.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QtTest>

using namespace EngineFixture;
using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;
using ZandorTest::HttpRequest;

namespace
{
constexpr quint64 NestId = 707;
const QString kFirst = QStringLiteral("tok-FIRST-1");
const QString kSecond = QStringLiteral("tok-SECOND-2");
const QString kSecret = QStringLiteral("secret-NEST-9");
const QString kPin = QStringLiteral("PIN-4711");

const QByteArray kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";

// One event; its data on one line.
QByteArray sseEvent(const QByteArray& name, QByteArray data)
{
    return "event: " + name + "\ndata: " + data.replace('\n', ' ') + "\n\n";
}

// Two thermostats and a structure; "bbb" starts in mode "off".
const QByteArray kHome = R"({"path": "/", "data": {"devices": {"thermostats": {
    "aaa": {"name": "Hall", "is_online": true, "hvac_mode": "heat", "temperature_scale": "C",
            "ambient_temperature_c": 20.5, "target_temperature_c": 21, "can_heat": true, "can_cool": false},
    "bbb": {"name": "Den", "is_online": true, "hvac_mode": "off", "temperature_scale": "C",
            "ambient_temperature_c": 19, "target_temperature_c": 18, "can_heat": true, "can_cool": true}}},
    "structures": {"ccc": {"name": "Home", "away": "home"}}}})";

QStringList& captured()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    captured() << message;
}

// The service: a stream per valid token, writes accepted, the PIN exchanged for the second token.
HttpAnswer serve(const HttpRequest& request)
{
    HttpAnswer answer;
    const QUrlQuery query(QUrl::fromEncoded("http://x" + request.target).query());
    const QString auth = query.queryItemValue(QStringLiteral("auth"), QUrl::FullyDecoded);
    const bool valid = auth == kFirst || auth == kSecond;
    if (request.method == "GET" && request.target.startsWith("/?")) {
        if (!valid) {
            answer.status = 401;
            answer.reason = "Unauthorized";
            return answer;
        }
        answer.pieces = { kHead + sseEvent("put", kHome) };
        answer.keepOpen = true;
    } else if (request.target.startsWith("/devices.json")) {
        answer.status = valid ? 200 : 401;
        answer.reason = valid ? "OK" : "Unauthorized";
        answer.body = "{}";
    } else if (request.target.startsWith("/oauth2/access_token")) {
        const bool ok = query.queryItemValue(QStringLiteral("code")) == kPin
            && query.queryItemValue(QStringLiteral("client_secret")) == kSecret;
        answer.status = ok ? 200 : 400;
        answer.body = ok ? "{\"access_token\": \"" + kSecond.toUtf8() + "\"}" : QByteArray("{}");
    } else {
        answer.body = "{}";
    }
    return answer;
}

// The real engine with only the Nest plug-in; its installation names the local server.
struct NestEngine {
    QTemporaryDir plugins;
    std::unique_ptr<Fixture> f { new Fixture };
    bool ok = false;

    explicit NestEngine(const HttpPeer& peer)
    {
        if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/libnest.so"),
                plugins.filePath(QStringLiteral("libnest.so"))))
            return;
        QDir().mkpath(f->appDir());
        QDir().mkpath(f->dataDir());
        QFile installation(QDir(f->appDir()).filePath(QStringLiteral("installation.json")));
        if (!installation.open(QIODevice::WriteOnly))
            return;
        installation.write(QJsonDocument(
            QJsonObject { { "nestApiHost", peer.url(QString()) }, { "nestTokenHost", peer.url(QString()) },
                { "nestAuthorizationHost", "https://login.example" }, { "nestClientId", "cid-7" },
                { "nestClientSecret", kSecret } })
                               .toJson());
        installation.close();
        f->settings->setEnabledDevices({ NestId });
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        ok = f->engine->start();
    }
    Engine& engine() { return *f->engine; }
    DeviceManagerRuntime* runtime() { return engine().deviceManager(); }
    IZandorComponentManager* manager()
    {
        auto device = engine().pluginManager()->device(NestId, true);
        return device ? device->componentManager() : nullptr;
    }
};

// A front end joined to the engine as a connection joins it: commands out, sync signals in, the
// Nest half's collection mirrored, and its editors' configurations sent to the back end.
struct FrontEnd {
    LocalLink link;
    DeviceManagerCommands commands;
    DeviceManagerCommunications sync;
    DeviceManagerMirror mirror;
    NestComponentManagerFE manager { NestId };

    explicit FrontEnd(EngineHub& hub)
        : link(hub, 1)
        , mirror(sync, commands)
    {
        link.attach(&commands);
        QObject::connect(&link, &LocalLink::incoming, &sync, &DeviceManagerCommunications::incoming);
        mirror.attach(NestId, manager.deviceCollection());
        QObject::connect(&manager, &IZandorComponentManager::updateConfig, &commands,
            [this](DMObject::Type type, quint64 id, QString config, QString sender) {
                commands.updateConfig(type, id, config, sender)->start();
            });
        commands.load()->start();
    }
    DeviceCollection* collection() { return manager.deviceCollection(); }
};

Control* controlOf(Component* component, const QString& device, const QString& control)
{
    Device* d = component ? component->findDeviceByInternalId(device) : nullptr;
    if (!d)
        return nullptr;
    for (Control* c : d->controls())
        if (c->internalId() == control)
            return c;
    return nullptr;
}

QList<QByteArray> targetsOf(const QList<HttpRequest>& requests)
{
    QList<QByteArray> targets;
    for (const HttpRequest& r : requests)
        targets << r.target;
    return targets;
}

int countOf(const QList<HttpRequest>& requests, const QByteArray& method)
{
    return int(std::count_if(
        requests.begin(), requests.end(), [&](const HttpRequest& r) { return r.method == method; }));
}
} // namespace

class tst_NestPlugin : public QObject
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
        qInstallMessageHandler(capture);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(nullptr);
        // No debug line of the run carried a token, the PIN, the client secret or a token address.
        QVERIFY(!captured().isEmpty());
        for (const QString& line : captured())
            for (const QString& secret : { kFirst, kSecond, kSecret, kPin, QStringLiteral("auth=") })
                QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    void throughEngineAndFrontEnd()
    {
        HttpPeer peer;
        QVERIFY(peer.start(&m_certificate));
        peer.setResponder(serve);
        NestEngine e(peer);
        QVERIFY(e.ok);
        IZandorComponentManager* backEnd = e.manager();
        QVERIFY(backEnd);
        FrontEnd fe(e.engine().hub());
        QSignalSpy created(backEnd, &IZandorComponentManager::createDevices);
        QSignalSpy deleted(backEnd, &IZandorComponentManager::deleteDevice);

        // A component stored with a token connects and publishes the home: three devices.
        Component description;
        description.setName(QStringLiteral("Nest"));
        description.setPluginId(NestId);
        description.setConfig("{\"accessToken\": \"" + kFirst + "\"}");
        fe.commands.addComponent(description, QStringLiteral("user"))->start();
        QTRY_COMPARE(created.count(), 1);
        QCOMPARE(peer.requests().first().target, "/?auth=" + kFirst.toUtf8());
        const ComponentPtr carrier = created.first().first().value<ComponentPtr>();
        const QList<Device*> described = carrier->findDevices(QString());
        QCOMPARE(described.size(), 3);
        QStringList summary;
        for (Device* d : described)
            summary << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(d->internalId(), d->name(), d->devTemplate())
                           .arg(d->controls().size())
                           .arg(int(d->status()));
        QCOMPARE(summary,
            (QStringList { "T-aaa Hall THERMOSTAT 3 1", "T-bbb Den THERMOSTAT 3 1", "X-ccc Home  1 1" }));
        const quint64 componentId = carrier->id();
        QVERIFY(e.runtime()->storage()->component(componentId));
        QCOMPARE(e.runtime()->storage()->component(componentId)->findDevices(QString()).size(), 3);

        // The front end shows them, with the values and lists of the back end.
        QTRY_VERIFY(controlOf(fe.collection()->findComponent(componentId), "X-ccc", "AWAY"));
        Component* shown = fe.collection()->findComponent(componentId);
        QCOMPARE(shown->findDeviceByInternalId(QStringLiteral("T-bbb"))->name(), QStringLiteral("Den"));
        QCOMPARE(controlOf(shown, "T-aaa", "AMBIENT")->value(), QStringLiteral("20.5"));
        QCOMPARE(controlOf(shown, "T-aaa", "AMBIENT")->dconfig(), QString());
        QCOMPARE(controlOf(shown, "T-aaa", "TARGET")->dconfig(), QString());
        QVERIFY(controlOf(shown, "T-aaa", "HVACMODE")->dconfig().contains(QLatin1String("\"heat\"")));
        QVERIFY(!controlOf(shown, "T-aaa", "HVACMODE")->dconfig().contains(QLatin1String("\"cool\"")));
        QTRY_COMPARE(shown->findDeviceByInternalId(QStringLiteral("T-aaa"))->status(), Device::OK);

        // "heat" asked for by the front end is written; the value waits for the stream.
        Control* mode = controlOf(shown, "T-bbb", "HVACMODE");
        Control* liveMode
            = controlOf(backEnd->deviceCollection()->findComponent(componentId), "T-bbb", "HVACMODE");
        QVERIFY(liveMode);
        fe.commands.changeControlValue(mode->id(), QStringLiteral("heat"), QStringLiteral("user"))->start();
        QTRY_COMPARE(countOf(peer.requests(), "PUT"), 1);
        const HttpRequest write = peer.requests().last();
        QCOMPARE(write.target, "/devices/thermostats/bbb/?auth=" + kFirst.toUtf8());
        QCOMPARE(write.body, QByteArray(R"({"hvac_mode": "heat"})"));
        QCOMPARE(liveMode->value(), QStringLiteral("off"));
        QCOMPARE(mode->value(), QStringLiteral("off"));

        // A target that is no number sends nothing: the next write is the marker's.
        fe.commands
            .changeControlValue(controlOf(shown, "T-aaa", "TARGET")->id(), QStringLiteral("abc"), QString())
            ->start();
        fe.commands
            .changeControlValue(controlOf(shown, "X-ccc", "AWAY")->id(), QStringLiteral("away"), QString())
            ->start();
        QTRY_COMPARE(countOf(peer.requests(), "PUT"), 2);
        QCOMPARE(peer.requests().last().target, "/structures/ccc/?auth=" + kFirst.toUtf8());
        QCOMPARE(peer.requests().last().body, QByteArray(R"({"away": "away"})"));

        // The stream reports the new mode; a later put no longer lists "aaa".
        QCOMPARE(
            peer.push(sseEvent("put",
                R"({"path": "/devices", "data": {"thermostats": {"bbb": {"hvac_mode": "heat"}, "aaa": {}}}})")),
            1);
        QTRY_COMPARE(mode->value(), QStringLiteral("heat"));
        QCOMPARE(liveMode->value(), QStringLiteral("heat"));
        const quint64 aaa = shown->findDeviceByInternalId(QStringLiteral("T-aaa"))->id();
        peer.push(sseEvent("put", R"({"path": "/devices", "data": {"thermostats": {"bbb": {}}}})"));
        QTRY_COMPARE(deleted.count(), 1);
        QCOMPARE(deleted.first().first().toULongLong(), aaa);
        QCOMPARE(created.count(), 1);
        QTRY_VERIFY(!fe.collection()->findDevice(aaa));

        // An alarm joins; a request on its control sends nothing: the next write is the marker's.
        peer.push(sseEvent("put", R"({"path": "/devices", "data": {"thermostats": {"bbb": {}},
            "smoke_co_alarms": {"sss": {"name": "Kitchen", "is_online": true, "co_alarm_state": "ok"}}}})"));
        QTRY_COMPARE(created.count(), 2);
        QTRY_VERIFY(controlOf(shown, "S-sss", "COALARMSTATE"));
        QCOMPARE(controlOf(shown, "S-sss", "COALARMSTATE")->value(), QStringLiteral("ok"));
        fe.commands
            .changeControlValue(
                controlOf(shown, "S-sss", "COALARMSTATE")->id(), QStringLiteral("emergency"), QString())
            ->start();
        fe.commands
            .changeControlValue(controlOf(shown, "X-ccc", "AWAY")->id(), QStringLiteral("home"), QString())
            ->start();
        QTRY_COMPARE(countOf(peer.requests(), "PUT"), 3);
        QCOMPARE(peer.requests().last().body, QByteArray(R"({"away": "home"})"));

        // The service revokes the token: stored empty with the sender "hardware", status 2 everywhere.
        QSignalSpy updated(&fe.sync, &IDeviceManagerSyncSignals::componentUpdated);
        peer.push(sseEvent("auth_revoked", "null"));
        const QString empty
            = QString::fromUtf8(QJsonDocument(QJsonObject { { "accessToken", "" } }).toJson());
        QTRY_COMPARE(e.runtime()->storage()->component(componentId)->config(), empty);
        QTRY_VERIFY(!updated.isEmpty());
        QCOMPARE(updated.first().at(1).toString(), QStringLiteral("hardware"));
        QTRY_COMPARE(shown->config(), empty);
        for (Device* d : shown->findDevices(QString()))
            QTRY_COMPARE(d->status(), Device::ERROR);

        // The edit widget of the front end: the empty token fails its check; a new PIN gives a new
        // token, which the back end's component uses at once.
        // The front end's half reads the same installation file when it starts.
        Nest::setEndpoints(Nest::installationEndpoints(e.f->appDir()));
        const int streamsBefore = countOf(peer.requests(), "GET");
        std::unique_ptr<QWidget> edit(fe.manager.editComponent(shown, nullptr));
        auto* pages = edit->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        QTRY_COMPARE(pages->currentIndex(), 1);
        edit->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(kPin);
        edit->findChild<QPushButton*>(QStringLiteral("tryAuthorization"))->click();
        QTRY_VERIFY(targetsOf(peer.requests()).contains("/?auth=" + kSecond.toUtf8()));
        QTRY_COMPARE(pages->currentIndex(), 2);
        QTRY_COMPARE(e.runtime()->storage()->component(componentId)->config(),
            "{\"accessToken\": \"" + kSecond + "\"}");
        QVERIFY(countOf(peer.requests(), "GET") > streamsBefore);
        // The restarted stream reports the thermostat and the structure online again; the alarm,
        // not reported, keeps status 2.
        QTRY_COMPARE(shown->findDeviceByInternalId(QStringLiteral("T-bbb"))->status(), Device::OK);
        QTRY_COMPARE(shown->findDeviceByInternalId(QStringLiteral("X-ccc"))->status(), Device::OK);
        QCOMPARE(shown->findDeviceByInternalId(QStringLiteral("S-sss"))->status(), Device::ERROR);

        // A new engine on the same stores connects the stored component with its stored token.
        edit.reset();
        const int streams = targetsOf(peer.requests()).count("/?auth=" + kSecond.toUtf8());
        e.f->engine.reset();
        e.f->engine.reset(new Engine(*e.f->settings, *e.f->hub, e.f->appDir()));
        e.engine().pluginManager()->setPluginDirectory(e.plugins.path());
        QVERIFY(e.engine().start());
        QTRY_COMPARE(targetsOf(peer.requests()).count("/?auth=" + kSecond.toUtf8()), streams + 1);
        // Its stored devices are kept; "aaa", reported again, comes back as a new device.
        Component* again = e.manager()->deviceCollection()->findComponent(componentId);
        QCOMPARE(again->findDeviceByInternalId(QStringLiteral("T-bbb"))->id(),
            shown->findDeviceByInternalId(QStringLiteral("T-bbb"))->id());
        QTRY_VERIFY(again->findDeviceByInternalId(QStringLiteral("T-aaa")));
        QVERIFY(again->findDeviceByInternalId(QStringLiteral("T-aaa"))->id() != aaa);
        e.runtime()->shutdown();
    }

    // The build's installation file names the service and the client; the other defaults hold.
    void installationFile()
    {
        const QString binDir = QDir(QStringLiteral(ZANDOR_PLUGIN_DIR "/..")).absolutePath();
        QVERIFY(QFile::exists(QDir(binDir).filePath(Settings::installationFileName())));
        const NestEndpoints endpoints = Nest::installationEndpoints(binDir);
        for (const QString& host : { endpoints.authorizationHost, endpoints.tokenHost, endpoints.apiHost })
            QVERIFY2(host.startsWith(QLatin1String("https://")), qPrintable(host));
        QCOMPARE(endpoints.clientId.size(), 36);
        QCOMPARE(endpoints.clientSecret.size(), 25);
        QTemporaryDir none;
        QCOMPARE(Settings::defaultComPassword(binDir), Settings::defaultComPassword(none.path()));
        QVERIFY(Settings::installationText(binDir, QStringLiteral("twilioApiHost")).startsWith("https://"));
    }

private:
    ZandorTest::TestCertificate m_certificate;
};

QTEST_MAIN(tst_NestPlugin)
#include "tst_nestplugin.moc"
