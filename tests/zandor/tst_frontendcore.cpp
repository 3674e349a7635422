#include "clientsettings.h"
#include "frontendcore.h"
#include "localdiscovery.h"
#include "privatecore.h"

#include "shared/backend.h"
#include "shared/engine.h"
#include "shared/event.h"
#include "shared/metatypes.h"
#include "shared/nodes.h"
#include "shared/settings.h"
#include "shared/streamhelpers.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <limits>
#include <memory>

using namespace Nortavex;

namespace
{
const quint64 testDeviceId = 9001; // the test plug-in's device
const quint64 pingMessage = 1;
const quint64 pongMessage = 2;
const QString password = QStringLiteral("frontend-test");
} // namespace

// The front end's host object against a real back end on this thread, reached over loopback.
class tst_FrontEndCore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_backendSettings;
    std::unique_ptr<Backend> m_backend;
    quint16 m_port = 0;

    struct Client {
        QTemporaryDir dir;
        std::unique_ptr<ClientSettings> clientSettings;
        std::unique_ptr<Settings> settings;
        std::unique_ptr<FrontEndCore> core;
    };

    std::unique_ptr<Client> makeClient(bool inProcess = true, const QString& dataDir = QString())
    {
        auto client = std::make_unique<Client>();
        const QString data = dataDir.isEmpty() ? client->dir.path() : dataDir;
        client->clientSettings = std::make_unique<ClientSettings>(QDir(m_dir.path()), QDir(data));
        client->settings = std::make_unique<Settings>(
            m_dir.path(), data, QStringLiteral("testhost"), QStringLiteral("tester"), false);
        client->core = std::make_unique<FrontEndCore>(*client->clientSettings, *client->settings,
            QUuid::createUuid().toString(), QStringLiteral("testhost"), QStringLiteral("tester"), inProcess);
        return client;
    }

    bool connectClient(Client& client)
    {
        QSignalSpy connected(&client.core->connection(), &ZandorConnection::connectedToServer);
        client.core->connection().connectToServer(false, { QStringLiteral("127.0.0.1") }, m_port, password);
        return connected.wait(10000);
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
        registerMetaTypes();
        useLocalDiscovery();
        // The back end loads the test plug-in from its own plug-in folder.
        const QString app = m_dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(app + QStringLiteral("/plugins")));
        QVERIFY(QFile::copy(QStringLiteral(ZANDOR_TEST_PLUGIN_DIR "/libzandortestplugin.so"),
            app + QStringLiteral("/plugins/libzandortestplugin.so")));
        m_backendSettings = std::make_unique<Settings>(app, m_dir.filePath(QStringLiteral("data")),
            QStringLiteral("testhost"), QStringLiteral("tester"), true);
        m_backendSettings->setZandorComPassword(password);
        m_backendSettings->setZandorComPort(0);
        m_backendSettings->setEnabledDevices({ testDeviceId });
        m_backend = std::make_unique<Backend>(*m_backendSettings);
        m_port = m_backend->init();
        QVERIFY(m_port != 0);
    }

    void cleanupTestCase()
    {
        m_backend.reset();
        m_backendSettings.reset();
    }

    void channelsAreWiredBothWays()
    {
        auto client = makeClient();
        QVERIFY(connectClient(*client));
        FrontEndCore& core = *client->core;

        QSignalSpy settings(&core.coreChannel(), &CoreCommunications::settings);
        QVERIFY(core.coreChannel().settingsRequest(1000));
        QVERIFY(settings.wait(5000));

        QSignalSpy list(&core.zdlChannel(), &ZDLCommunications::list);
        QVERIFY(core.zdlChannel().listRequest(1000));
        QVERIFY(list.wait(5000));

        QSignalSpy devices(&core.pluginChannel(), &PluginCommunications::devices);
        QVERIFY(core.pluginChannel().requestDevices(1000));
        QVERIFY(devices.wait(5000));

        QSignalSpy preloaded(core.kvClient(), &KVCommands::preloaded);
        QVERIFY(core.kvCommands()->preload(QStringLiteral("*"), 1000));
        QVERIFY(preloaded.wait(5000));

        QSignalSpy console(&core.luaChannel(), &LuaCommunications::console);
        core.console(QStringLiteral("hello console"));
        QVERIFY(console.wait(5000));
        QCOMPARE(console.first().first().toString(), QStringLiteral("hello console"));

        QSignalSpy logs(&core.coreChannel(), &CoreCommunications::logSent);
        core.log(IZandor6::Warning, QStringLiteral("Source"), QStringLiteral("text"), BaseNodePtr());
        QVERIFY(logs.wait(5000));
        QCOMPARE(logs.first().at(0).toInt(), 1);
        QCOMPARE(logs.first().at(3).toString(), QString());
        QCOMPARE(logs.first().at(4).value<quint64>(), quint64(0));

        QSignalSpy events(&core.coreChannel(), &CoreCommunications::eventSent);
        core.triggerEvent(QStringLiteral("front end event"), -5, { QStringLiteral("p") }, 1);
        QVERIFY(events.wait(5000));
        QCOMPARE(events.first().at(0).toInt(), -5);
        QCOMPARE(events.first().at(1).toString(), QStringLiteral("front end event"));
    }

    void triggerNodeResults_data()
    {
        QTest::addColumn<bool>("inTree");
        QTest::addColumn<bool>("withFound");
        QTest::addColumn<bool>("withEvent");
        QTest::newRow("null found pointer") << false << false << false;
        QTest::newRow("missing node") << false << true << false;
        QTest::newRow("node in tree") << true << true << false;
        QTest::newRow("node in tree, with event") << true << true << true;
    }

    void triggerNodeResults()
    {
        QFETCH(bool, inTree);
        QFETCH(bool, withFound);
        QFETCH(bool, withEvent);
        auto client = makeClient();
        QVERIFY(connectClient(*client));
        FrontEndCore& core = *client->core;
        auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setFileId(QStringLiteral("{file}"));
        file->setId(1);
        if (inTree)
            QVERIFY(core.tree().addFile(file));

        QSignalSpy executed(&core.coreChannel(), &CoreCommunications::nodeExecuted);
        bool found = !inTree;
        const int result = withEvent
            ? core.triggerNode(QStringLiteral("{file}"), 1, EventPtr(new Event(QStringLiteral("e"), 3)),
                withFound ? &found : nullptr)
            : core.triggerNode(QStringLiteral("{file}"), 1, withFound ? &found : nullptr);
        QCOMPARE(result, 2);
        if (withFound)
            QCOMPARE(found, inTree);
        // The request went to the back end all the same.
        QVERIFY(executed.wait(5000));
        QCOMPARE(executed.first().at(0).toString(), QStringLiteral("{file}"));
        QCOMPARE(executed.first().at(1).value<quint64>(), quint64(1));
    }

    void frontEndTriggerReachesTheFrontEnds()
    {
        auto client = makeClient();
        QVERIFY(connectClient(*client));
        FrontEndCore& core = *client->core;
        QSignalSpy triggers(&core.coreChannel(), &CoreCommunications::frontEndTrigger);
        const QByteArray payload("\x00\x01payload", 9);
        QCOMPARE(core.frontEndTrigger(QStringLiteral("{f}"), 42,
                     EventPtr(new Event(QStringLiteral("ev"), 7, 1)), QStringLiteral("*"), payload),
            2);
        QVERIFY(triggers.wait(5000));
        const QList<QVariant> args = triggers.first();
        QCOMPARE(args.at(0).toString(), QStringLiteral("{f}"));
        QCOMPARE(args.at(1).value<quint64>(), quint64(42));
        const EventPtr event = args.at(2).value<EventPtr>();
        QVERIFY(event);
        QCOMPARE(event->eventString(), QStringLiteral("ev"));
        QCOMPARE(args.at(3).toString(), QStringLiteral("*"));
        QCOMPARE(args.at(4).toByteArray(), payload);
    }

    void pluginMessagesTravelUnchanged()
    {
        auto client = makeClient();
        FrontEndCore& core = *client->core;
        core.pluginManager().setPluginDirectory(QStringLiteral(ZANDOR_TEST_PLUGIN_DIR));
        core.pluginManager().loadPlugins(true);
        core.pluginManager().loadDevice(testDeviceId, true);
        QSharedPointer<IZandorDevice> device = core.pluginManager().device(testDeviceId, true);
        QVERIFY(device);
        QVERIFY(connectClient(*client));

        QSignalSpy inbound(&core.pluginChannel(), &PluginCommunications::inbound);
        QSignalSpy received(device.data(), SIGNAL(received(quint64, QByteArray)));
        const QByteArray bytes("\xff\x00\x10ping", 7);
        // The front-end half speaks: the back-end half answers Pong with the same bytes.
        emit core.pluginManager().outbound(testDeviceId, pingMessage, bytes);
        QTRY_VERIFY_WITH_TIMEOUT(received.count() >= 1, 5000);
        QCOMPARE(received.first().at(0).value<quint64>(), pongMessage);
        QCOMPARE(received.first().at(1).toByteArray(), bytes);
        QCOMPARE(inbound.first().at(0).value<quint64>(), testDeviceId);
        core.pluginManager().unloadPlugins();
    }

    void perDeviceSettings_data()
    {
        QTest::addColumn<quint64>("deviceId");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << quint64(17) << QByteArray("{\"a\": 1}");
        QTest::newRow("empty") << quint64(18) << QByteArray();
        QTest::newRow("binary") << quint64(19) << QByteArray("\x00\xff\x00\r\n\x1a", 6);
        QTest::newRow("largest id") << std::numeric_limits<quint64>::max() << QByteArray("max");
    }

    void perDeviceSettings()
    {
        QFETCH(quint64, deviceId);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        // A data directory that does not exist yet is made on the first save.
        const QString data = dir.path() + QStringLiteral("/data");
        auto client = makeClient(true, data);
        FrontEndCore& core = *client->core;
        QVERIFY(core.loadSettings(deviceId).isEmpty());
        core.saveSettings(deviceId, bytes);
        const QString path
            = data + QStringLiteral("/client_plugin_") + QString::number(deviceId) + QStringLiteral(".cfg");
        QCOMPARE(core.deviceSettingsPath(deviceId), path);
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
        QCOMPARE(core.loadSettings(deviceId), bytes);
    }

    void largestIdIsWrittenUnsigned()
    {
        auto client = makeClient();
        QVERIFY(client->core->deviceSettingsPath(std::numeric_limits<quint64>::max())
                    .endsWith(QStringLiteral("/client_plugin_18446744073709551615.cfg")));
    }

    void unwritableSettingsFileIsReported()
    {
        QTemporaryDir dir;
        const QString blocker = dir.path() + QStringLiteral("/file");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The data "directory" is a plain file: nothing can be written below it.
        auto client = makeClient(true, blocker);
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(QStringLiteral("FrontEndCore::saveSettings / could not save settings for device 5 ")
                + blocker + QStringLiteral("/client_plugin_5.cfg")));
        client->core->saveSettings(5, "x");
        QVERIFY(client->core->loadSettings(5).isEmpty());
    }

    void nodePath_data()
    {
        QTest::addColumn<quint64>("nodeId");
        QTest::addColumn<QString>("path");
        QTest::newRow("file") << quint64(1) << QStringLiteral("House");
        QTest::newRow("group") << quint64(2) << QStringLiteral("House/Lights");
        QTest::newRow("command") << quint64(3) << QStringLiteral("House/Lights/On");
        QTest::newRow("missing") << quint64(99) << QStringLiteral("not found");
    }

    void nodePath()
    {
        QFETCH(quint64, nodeId);
        QFETCH(QString, path);
        auto client = makeClient();
        auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setFileId(QStringLiteral("{house}"));
        file->setName(QStringLiteral("House"));
        file->setId(1);
        BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
        group->setId(2);
        group->setName(QStringLiteral("Lights"));
        QVERIFY(BaseNode::addChild(file, group));
        BaseNodePtr command = BaseNode::create(BaseNode::CommandNodeType);
        command->setId(3);
        command->setName(QStringLiteral("On"));
        QVERIFY(BaseNode::addChild(group, command));
        QVERIFY(client->core->tree().addFile(file));
        QCOMPARE(client->core->nodePath(QStringLiteral("{house}"), nodeId), path);
    }

    void queryInterface()
    {
        auto client = makeClient();
        FrontEndCore& core = *client->core;
        QVERIFY(core.queryInterface(QStringLiteral("some.other.interface"), nullptr) == nullptr);
        auto* found
            = static_cast<IZandor6Private*>(core.queryInterface(IZandor6Private::interfaceId, nullptr));
        QVERIFY(found == static_cast<IZandor6Private*>(core.privateCore()));
        QCOMPARE(core.privateCore()->useCount(), 2);
        found->deref();
        QCOMPARE(core.privateCore()->useCount(), 1);
        QVERIFY(qobject_cast<IZandor6*>(&core) == static_cast<IZandor6*>(&core));
    }

    void frontEndOnlyAnswers()
    {
        auto client = makeClient();
        FrontEndCore& core = *client->core;
        bool called = false;
        QTest::ignoreMessage(QtDebugMsg, "FrontEndCore::registerForLuaEvents / not available.");
        QCOMPARE(core.registerForLuaEvents([&called](lua_State*, bool) { called = true; }, 100), -1);
        QVERIFY(!called);
        QTest::ignoreMessage(QtDebugMsg, "FrontEndCore::getLua / not available.");
        QVERIFY(core.getLua(QStringLiteral("owner")).isNull());
        QCOMPARE(core.parseString(QStringLiteral("{x} and ${y}")), QStringLiteral("{x} and ${y}"));
        QVERIFY(!core.isBackEnd());
        QVERIFY(core.settings() == client->settings.get());
        QVERIFY(core.kvCommands() == core.kvClient());
        QCOMPARE(core.kvClient()->parent(), &core);
    }

    void discoveryOnlyForANetworkBackEnd()
    {
        auto inProcess = makeClient(true);
        QVERIFY(inProcess->core->detection() == nullptr);
        QTest::ignoreMessage(QtDebugMsg, "FrontEndCore::FrontEndCore / running detection.");
        auto network = makeClient(false);
        QVERIFY(network->core->detection() != nullptr);
        // disconnect() answers whether the connection was there.
        QVERIFY(QObject::disconnect(network->core->detection(), &ZandorDetection::found,
            &network->core->connection(), &ZandorConnection::found));
    }

    void topicsAreRegisteredInOrder()
    {
        auto client = makeClient();
        QCOMPARE(client->core->connection().topics(),
            (QStringList { QStringLiteral("core."), QStringLiteral("lua."), QStringLiteral("zdl."),
                QStringLiteral("plugin."), QStringLiteral("dm."), QStringLiteral("kv.") }));
    }

    void aLoginsLongListIsTakenInOneGo()
    {
        Engine& engine = *m_backend->engine();
        const int kinds = 100000;
        QVERIFY(m_backendSettings->setValue(QStringLiteral("engineMaxRegisteredEvents"), kinds));
        QList<Event> events;
        for (int i = 0; i < kinds; ++i)
            events.append(Event(QStringLiteral("code %1").arg(i), 7, i % 3));
        engine.registerEvents(events);
        QCOMPARE(engine.registeredEvents().size(), kinds);

        auto client = makeClient();
        QVERIFY(connectClient(*client));
        FrontEndCore& core = *client->core;
        EventModel& model = core.eventModel();
        QSignalSpy answer(&core.coreChannel(), &CoreCommunications::registeredEvents);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        core.coreChannel().getRegisteredEvents();
        QVERIFY(answer.wait(20000));
        // One answer with the whole list, one change of the model.
        QCOMPARE(answer.count(), 1);
        QCOMPARE(answer.first().first().value<QList<EventPtr>>().size(), kinds);
        QCOMPARE(model.rowCount(), kinds);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(inserted.count(), 0);
        QVERIFY(model.contains(7, QStringLiteral("code 0"), 0));
        QVERIFY(model.contains(7, QStringLiteral("code 99999"), 0));

        engine.unregisterEvents(events);
        QVERIFY(m_backendSettings->setValue(QStringLiteral("engineMaxRegisteredEvents"), 10000));
    }

    void theBackEndsBoundReachesThePalette()
    {
        Engine& engine = *m_backend->engine();
        QVERIFY(m_backendSettings->setValue(QStringLiteral("engineMaxRegisteredEvents"), 20));
        auto client = makeClient();
        QVERIFY(connectClient(*client));
        FrontEndCore& core = *client->core;
        EventModel& model = core.eventModel();
        QSignalSpy settings(&core.coreChannel(), &CoreCommunications::settings);
        connect(&core.coreChannel(), &CoreCommunications::settings, &core,
            [&core](QVariantMap map) { core.settings()->deserialize(map); });
        QVERIFY(core.coreChannel().settingsRequest());
        QVERIFY(settings.wait(5000));
        QCOMPARE(model.maxEvents(), 20);

        QSignalSpy full(&model, &EventModel::fullChanged);
        for (int i = 0; i < 60; ++i)
            engine.triggerEvent(QStringLiteral("reading %1").arg(i), 7, {}, 0);
        // The back end's removals reach the palette: it holds the newest 20 and says it is full.
        QTRY_VERIFY_WITH_TIMEOUT(model.contains(7, QStringLiteral("reading 59"), 0)
                && !model.contains(7, QStringLiteral("reading 39"), 0) && model.rowCount() == 20,
            10000);
        QVERIFY(model.isFull());
        QVERIFY(full.count() >= 1);
        QCOMPARE(full.last().first().toBool(), true);
        QVERIFY(model.contains(7, QStringLiteral("reading 40"), 0));

        QVERIFY(m_backendSettings->setValue(QStringLiteral("engineMaxRegisteredEvents"), 10000));
        QList<Event> readings;
        for (int i = 0; i < 60; ++i)
            readings.append(Event(QStringLiteral("reading %1").arg(i), 7, 0));
        engine.unregisterEvents(readings);
    }

    void registeredEventsFillTheModel()
    {
        auto client = makeClient();
        FrontEndCore& core = *client->core;
        core.onRegisteredEvents({});
        QCOMPARE(core.eventModel().rowCount(), 0);
        core.onAddRegisterEvents({ EventPtr(new Event(QStringLiteral("a"), 5, 1)),
            EventPtr(new Event(QStringLiteral("b"), 5, 0)) });
        QCOMPARE(core.eventModel().rowCount(), 2);
        core.onRemoveRegisteredEvents({ EventPtr(new Event(QStringLiteral("a"), 5, 1)) });
        QCOMPARE(core.eventModel().rowCount(), 1);
        core.onRegisteredEvents({ EventPtr(new Event(QStringLiteral("c"), 6, 0)) });
        QCOMPARE(core.eventModel().rowCount(), 1);
    }
};

QTEST_MAIN(tst_FrontEndCore)
#include "tst_frontendcore.moc"
