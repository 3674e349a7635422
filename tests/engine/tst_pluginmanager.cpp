// The plug-in manager in both roles with the real test plug-in, and the "plugin." channel between
// a real engine and front ends joined in process.

#include "enginefixture.h"
#include "frontendhost.h"
#include "pluginlibrary.h"

#include "shared/action.h"
#include "shared/locallink.h"
#include "shared/metatypes.h"
#include "shared/plugincommunications.h"
#include "shared/pluginmanager.h"
#include "shared/target.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

// The test plug-in's device and its message ids (it lives in the plug-in library, reached by meta-object).
constexpr quint64 TestId = 9001;
constexpr quint64 ActionsId = 4; // the core actions plug-in's device
constexpr quint64 Ping = 1;
constexpr quint64 Pong = 2;
const char* const ReceivedSignal = SIGNAL(received(quint64, QByteArray));

// A plug-in directory holding only the test plug-in, so that other plug-ins built beside it stay out.
QString makePluginDir(const QTemporaryDir& dir)
{
    const QString path = dir.path() + QStringLiteral("/plugins");
    QDir().mkpath(path);
    QFile::link(
        ZandorTest::PluginLibrary::testPluginPath(), path + QStringLiteral("/libzandortestplugin.so"));
    return path;
}

// A plug-in directory with the core actions plug-in and the test plug-in, loaded in that order.
QString makeTwoPluginDir(const QTemporaryDir& dir)
{
    const QString path = makePluginDir(dir);
    QFile::link(QStringLiteral(ZANDOR_PLUGIN_DIR "/libzandoractions.so"),
        path + QStringLiteral("/libzandoractions.so"));
    return path;
}

QList<quint64> startedDevices(PluginManager* plugins)
{
    QList<quint64> ids;
    for (const QSharedPointer<IZandorDevice>& device : plugins->devices())
        if (plugins->device(device->id(), true))
            ids << device->id();
    return ids;
}

IZandorDevice* testDevice(PluginManager* plugins)
{
    return plugins->device(TestId, false).data();
}

bool isBackEndHalf(QObject* device)
{
    return device->property("backEnd").toBool();
}

void send(QObject* device, quint64 msgId, const QByteArray& bytes)
{
    QVERIFY(QMetaObject::invokeMethod(device, "send", Q_ARG(quint64, msgId), Q_ARG(QByteArray, bytes)));
}

// One front end: its host, its half of the plug-ins and its plug-in channel on a link.
struct FrontEnd {
    ZandorTest::FrontEndHost host;
    PluginManager plugins;
    LocalLink link;
    PluginCommunications channel;

    FrontEnd(EngineHub& hub, ClientId id, const QString& pluginDir, bool enable)
        : host(QStringLiteral("fehost|user%1").arg(id))
        , plugins(nullptr, &host, QDir(), QStringLiteral("fehost"), QStringLiteral("user"), false)
        , link(hub, id)
    {
        link.attach(&channel);
        plugins.setPluginDirectory(pluginDir);
        plugins.loadPlugins(true);
        if (enable) {
            host.settings()->setEnabledDevices({ TestId });
            plugins.loadLastDevices();
        }
        QObject::connect(&plugins, &PluginManager::outbound, &channel, &PluginCommunications::outbound);
        QObject::connect(&channel, &PluginCommunications::inbound, &plugins, &PluginManager::inbound);
        QObject::connect(
            &channel, &PluginCommunications::deviceEnabled, &plugins, &PluginManager::loadDevice);
        QObject::connect(
            &channel, &PluginCommunications::deviceDisabled, &plugins, &PluginManager::unloadDevice);
    }
};

struct BackEnd {
    Fixture f;
    QString pluginDir;
    explicit BackEnd(bool enabled)
    {
        pluginDir = makePluginDir(f.dir);
        // A stored set, even an empty one, keeps the first start's enable-everything out.
        f.settings->setEnabledDevices(enabled ? QList<quint64> { TestId } : QList<quint64>());
        f.engine->pluginManager()->setPluginDirectory(pluginDir);
        f.engine->start();
    }
    PluginManager* plugins() const { return f.engine->pluginManager(); }
};

} // namespace

class TstPluginManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    void loadsInBothRoles()
    {
        BackEnd be(true);
        QVERIFY(be.plugins()->isBackEnd());
        IZandorDevice* backEnd = testDevice(be.plugins());
        QVERIFY(backEnd);
        QVERIFY(isBackEndHalf(backEnd));
        QVERIFY(be.plugins()->device(TestId, true));
        QVERIFY(be.plugins()->action(qint64(TestId), 1));

        FrontEnd fe(*be.f.hub, 1, be.pluginDir, true);
        IZandorDevice* frontEnd = testDevice(&fe.plugins);
        QVERIFY(frontEnd);
        QVERIFY(!isBackEndHalf(frontEnd));
        QVERIFY(frontEnd != backEnd);
        QVERIFY(fe.plugins.device(TestId, true));
        // Loading again asks no plug-in a second time.
        fe.plugins.loadPlugins(true);
        QCOMPARE(fe.plugins.devices().size(), 1);
    }

    void actionsServeNodesOfTheirPair()
    {
        BackEnd be(false);
        FrontEnd fe(*be.f.hub, 1, be.pluginDir, true);
        Action action;
        Target target;
        fe.plugins.initAction(TestId, 1, &action, &target);
        QCOMPARE(action.sValue1(), QStringLiteral("test command"));
        Action untouched;
        fe.plugins.initAction(TestId, 99, &untouched, &target);
        QVERIFY(untouched.sValue1().isEmpty());

        auto command = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        command->setId(77);
        command->setActionType(qint64(TestId));
        command->setActionSubType(1);
        QSignalSpy triggered(
            testDevice(&fe.plugins), SIGNAL(frontEndTriggered(quint64, QString, QByteArray)));
        fe.plugins.frontEndTriggerCommand(
            command, EventPtr(), QStringLiteral("h|u"), QByteArray("\x01\x02", 2));
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(triggered.first().at(0).toULongLong(), quint64(77));
        QCOMPARE(triggered.first().at(1).toString(), QStringLiteral("h|u"));
        QCOMPARE(triggered.first().at(2).toByteArray(), QByteArray("\x01\x02", 2));
        // Another pair, or a device that is not started: nothing runs.
        command->setActionSubType(99);
        fe.plugins.frontEndTriggerCommand(command, EventPtr(), QString(), QByteArray());
        QCOMPARE(triggered.count(), 1);
        QVERIFY(!fe.plugins.createUI(nullptr, command));
    }

    void missingDirectoryAndUnknownDevice()
    {
        QTemporaryDir dir;
        ZandorTest::FrontEndHost host(QStringLiteral("h|u"));
        PluginManager plugins(
            nullptr, &host, QDir(dir.path()), QStringLiteral("h"), QStringLiteral("u"), false);
        plugins.loadPlugins(true);
        QVERIFY(plugins.devices().isEmpty());
        QVERIFY(!plugins.device(TestId, false));
        QVERIFY(!plugins.enableDevice(TestId, true));
        QVERIFY(!plugins.action(1, 1));
        QVERIFY(!plugins.createUI(nullptr, BaseNodePtr()));
    }

    void enableAndDisablePersist()
    {
        BackEnd be(false);
        PluginManager* plugins = be.plugins();
        QVERIFY(!plugins->device(TestId, true));
        QVERIFY(plugins->device(TestId, false));
        QVERIFY(!plugins->action(qint64(TestId), 1));

        QSignalSpy initialized(plugins, &PluginManager::deviceInitialized);
        QSignalSpy actions(plugins, &PluginManager::actionsChanged);
        QVERIFY(plugins->enableDevice(TestId, true));
        QCOMPARE(initialized.count(), 1);
        QVERIFY(!actions.isEmpty());
        QVERIFY(!actions.last().first().value<ZandorActionList>().isEmpty());
        QVERIFY(plugins->action(qint64(TestId), 1));
        QVERIFY(be.f.settings->enabledDevices().contains(TestId));
        {
            // The store on disk has it too.
            Settings reread(be.f.appDir(), be.f.dataDir(), QStringLiteral("h"), QStringLiteral("u"), true);
            QVERIFY(reread.enabledDevices().contains(TestId));
        }
        const QList<PluginDevicePtr> listed = plugins->pluginDevices();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(quint64(listed.first()->id()), TestId);
        QVERIFY(listed.first()->enabled());
        QVERIFY(listed.first()->hasComponent());

        QSignalSpy uninitialized(plugins, &PluginManager::deviceUninitialized);
        QVERIFY(plugins->enableDevice(TestId, false));
        QCOMPARE(uninitialized.count(), 1);
        QVERIFY(!plugins->action(qint64(TestId), 1));
        QVERIFY(!plugins->device(TestId, true));
        QVERIFY(!be.f.settings->enabledDevices().contains(TestId));
        QVERIFY(!plugins->pluginDevices().first()->enabled());
    }

    // What the back end starts with, by what the settings held before: nothing at all (a new
    // installation), or a set the user chose.
    void firstStartEnablesEveryDevice_data()
    {
        QTest::addColumn<bool>("hasSet");
        QTest::addColumn<QList<quint64>>("stored");
        QTest::addColumn<bool>("testDeviceFails");
        QTest::addColumn<QList<quint64>>("expected");
        QTest::newRow("new installation")
            << false << QList<quint64>() << false << QList<quint64> { ActionsId, TestId };
        QTest::newRow("new installation, a device fails")
            << false << QList<quint64>() << true << QList<quint64> { ActionsId };
        QTest::newRow("user chose none") << true << QList<quint64>() << false << QList<quint64>();
        QTest::newRow("user chose one")
            << true << QList<quint64> { TestId } << false << QList<quint64> { TestId };
    }
    void firstStartEnablesEveryDevice()
    {
        QFETCH(bool, hasSet);
        QFETCH(QList<quint64>, stored);
        QFETCH(bool, testDeviceFails);
        QFETCH(QList<quint64>, expected);
        Fixture f;
        const QString pluginDir = makeTwoPluginDir(f.dir);
        QVERIFY(QFile::exists(pluginDir + QStringLiteral("/libzandoractions.so")));
        if (hasSet)
            f.settings->setEnabledDevices(stored);
        QCOMPARE(f.settings->hasEnabledDevices(), hasSet);
        f.settings->setProperty("testDeviceRefusesInit", testDeviceFails);
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        f.engine->pluginManager()->setPluginDirectory(pluginDir);
        f.engine->start();

        QCOMPARE(f.engine->pluginManager()->devices().size(), 2);
        QCOMPARE(startedDevices(f.engine->pluginManager()), expected);
        QVERIFY(f.settings->hasEnabledDevices());
        QCOMPARE(f.settings->enabledDevices(), expected);
        {
            // Stored at once, before anything else is changed.
            Settings reread(f.appDir(), f.dataDir(), QStringLiteral("h"), QStringLiteral("u"), true);
            QVERIFY(reread.hasEnabledDevices());
            QCOMPARE(reread.enabledDevices(), expected);
        }
        bool failureLogged = false;
        for (const QList<QVariant>& args : logged)
            failureLogged = failureLogged
                || (args.at(2).toString().contains(QStringLiteral("9001"))
                    && args.at(2).toString().contains(QStringLiteral("Test device")));
        QCOMPARE(failureLogged, testDeviceFails);

        // The next start follows the stored set, even where a device could start now.
        f.engine.reset();
        f.settings.reset(new Settings(
            f.appDir(), f.dataDir(), QStringLiteral("testhost"), QStringLiteral("tester"), true));
        f.engine.reset(new Engine(*f.settings, *f.hub, f.appDir()));
        f.engine->pluginManager()->setPluginDirectory(pluginDir);
        f.engine->start();
        QCOMPARE(startedDevices(f.engine->pluginManager()), expected);
        QCOMPARE(f.settings->enabledDevices(), expected);
    }

    // A front end's half never decides the set: it follows the back end's mirror.
    void frontEndDoesNotEnableOnItsOwn()
    {
        QTemporaryDir dir;
        const QString pluginDir = makePluginDir(dir);
        ZandorTest::FrontEndHost host(QStringLiteral("h|u"));
        PluginManager plugins(nullptr, &host, QDir(), QStringLiteral("h"), QStringLiteral("u"), false);
        plugins.setPluginDirectory(pluginDir);
        plugins.loadPlugins(true);
        QVERIFY(!host.settings()->hasEnabledDevices());
        plugins.loadLastDevices();
        QVERIFY(!plugins.device(TestId, true));
        QVERIFY(!host.settings()->hasEnabledDevices());
    }

    void lastDevicesStartAgain()
    {
        BackEnd be(true);
        QVERIFY(be.plugins()->device(TestId, true));
        QVERIFY(testDevice(be.plugins())->initialized());
        be.f.engine->shutdown();
        QVERIFY(!be.plugins()->device(TestId, true));
        QVERIFY(be.plugins()->devices().isEmpty());
    }

    void messagesCrossUnchanged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("hello");
        QTest::newRow("binary") << QByteArray::fromHex("00ff00fe7f80000001");
        QTest::newRow("large") << QByteArray(200000, '\xa5');
    }

    void messagesCrossUnchanged()
    {
        QFETCH(QByteArray, bytes);
        BackEnd be(true);
        FrontEnd fe(*be.f.hub, 1, be.pluginDir, true);
        FrontEnd other(*be.f.hub, 2, be.pluginDir, true);
        IZandorDevice* backEnd = testDevice(be.plugins());
        IZandorDevice* frontEnd = testDevice(&fe.plugins);
        IZandorDevice* otherFrontEnd = testDevice(&other.plugins);
        QSignalSpy beReceived(backEnd, ReceivedSignal);
        QSignalSpy feReceived(frontEnd, ReceivedSignal);
        QSignalSpy otherReceived(otherFrontEnd, ReceivedSignal);

        // Front-end half -> back-end half; the back-end half answers with the same bytes -> every front end.
        send(frontEnd, Ping, bytes);
        QVERIFY(beReceived.wait(5000));
        QCOMPARE(beReceived.first().at(0).toULongLong(), Ping);
        QCOMPARE(beReceived.first().at(1).toByteArray(), bytes);
        QTRY_COMPARE(feReceived.count(), 1);
        QCOMPARE(feReceived.first().at(0).toULongLong(), Pong);
        QCOMPARE(feReceived.first().at(1).toByteArray(), bytes);
        QTRY_COMPARE(otherReceived.count(), 1);
        QCOMPARE(otherReceived.first().at(1).toByteArray(), bytes);
    }

    void channelEnablesListsAndDisables()
    {
        BackEnd be(false);
        FrontEnd fe(*be.f.hub, 1, be.pluginDir, false);
        FrontEnd other(*be.f.hub, 2, be.pluginDir, false);

        QSignalSpy devices(&fe.channel, &PluginCommunications::devices);
        QSignalSpy otherDevices(&other.channel, &PluginCommunications::devices);
        QVERIFY(fe.channel.requestDevices());
        QVERIFY(devices.wait(5000));
        auto list = devices.first().first().value<QList<PluginDevicePtr>>();
        QCOMPARE(list.size(), 1);
        QCOMPARE(quint64(list.first()->id()), TestId);
        QVERIFY(!list.first()->enabled());
        // Answered to the asking channel only.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(otherDevices.count(), 0);

        QSignalSpy enabled(&fe.channel, &PluginCommunications::deviceEnabled);
        QSignalSpy otherEnabled(&other.channel, &PluginCommunications::deviceEnabled);
        QVERIFY(fe.channel.enableDeviceRequest(TestId));
        QVERIFY(enabled.wait(5000));
        QCOMPARE(enabled.first().at(0).toULongLong(), TestId);
        QVERIFY(enabled.first().at(1).toBool());
        QTRY_COMPARE(otherEnabled.count(), 1);
        QVERIFY(be.plugins()->device(TestId, true));
        QVERIFY(be.f.settings->enabledDevices().contains(TestId));
        // Each front end starts its own half on the broadcast.
        QTRY_VERIFY(fe.plugins.device(TestId, true));
        QTRY_VERIFY(other.plugins.device(TestId, true));

        QVERIFY(fe.channel.requestEnable(424242));
        QTRY_COMPARE(enabled.count(), 2);
        QCOMPARE(enabled.last().at(0).toULongLong(), quint64(424242));
        QVERIFY(!enabled.last().at(1).toBool());

        QSignalSpy disabled(&other.channel, &PluginCommunications::deviceDisabled);
        QVERIFY(fe.channel.disableDeviceRequest(TestId));
        QVERIFY(disabled.wait(5000));
        QVERIFY(disabled.first().at(1).toBool());
        QVERIFY(!be.plugins()->device(TestId, true));
        QTRY_VERIFY(!other.plugins.device(TestId, true));
        QVERIFY(!be.f.settings->enabledDevices().contains(TestId));
    }

    // A device that the user ticks, or that the stored set names, and that cannot start: one
    // error row names it and says why, and the stored set stays as it was.
    void refusedStartIsLogged_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("ticked in the settings") << false;
        QTest::newRow("in the stored set at start") << true;
    }
    void refusedStartIsLogged()
    {
        QFETCH(bool, stored);
        Fixture f;
        const QString pluginDir = makePluginDir(f.dir);
        const QList<quint64> set = stored ? QList<quint64> { TestId } : QList<quint64>();
        f.settings->setEnabledDevices(set);
        f.settings->setProperty("testDeviceRefusesInit", true);
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        f.engine->pluginManager()->setPluginDirectory(pluginDir);
        QVERIFY(f.engine->start());
        std::unique_ptr<FrontEnd> fe;
        if (!stored) {
            fe.reset(new FrontEnd(*f.hub, 1, pluginDir, false));
            QSignalSpy enabled(&fe->channel, &PluginCommunications::deviceEnabled);
            QVERIFY(fe->channel.requestEnable(TestId));
            QVERIFY(enabled.wait(5000));
            QVERIFY(!enabled.first().at(1).toBool());
        }
        QList<QList<QVariant>> rows;
        for (const QList<QVariant>& args : logged)
            if (args.at(0).toInt() == int(IZandor6::Error))
                rows << args;
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(1).toString(), QStringLiteral("Test device"));
        const QString text = rows.first().at(2).toString();
        QVERIFY2(text.startsWith(stored ? QStringLiteral("PluginManager::loadLastDevices / ")
                                        : QStringLiteral("PluginManager::enableDevice / ")),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("9001")) && text.contains(QStringLiteral("Test device"))
                && text.contains(QStringLiteral("could not be started")),
            qPrintable(text));
        QVERIFY(!f.engine->pluginManager()->device(TestId, true));
        QCOMPARE(f.settings->enabledDevices(), set);
    }

    // What a device's handler throws ends that message alone, with one line, on either side; the
    // next message is handled as usual.
    void aThrowingMessageIsDroppedAlone_data()
    {
        QTest::addColumn<bool>("toBackEnd");
        QTest::newRow("back-end half") << true;
        QTest::newRow("front-end half") << false;
    }

    void aThrowingMessageIsDroppedAlone()
    {
        QFETCH(bool, toBackEnd);
        BackEnd be(true);
        FrontEnd fe(*be.f.hub, 1, be.pluginDir, true);
        PluginManager* plugins = toBackEnd ? be.plugins() : &fe.plugins;
        IZandorDevice* device = testDevice(plugins);
        QSignalSpy received(device, ReceivedSignal);
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^PluginManager::inbound / message 4 of device 9001 failed and "
                                              "was dropped: std::bad_alloc$")));
        bool escaped = false;
        try {
            plugins->inbound(TestId, 4, QByteArray("abcd"));
        } catch (...) {
            escaped = true;
        }
        QVERIFY(!escaped);
        QCOMPARE(received.count(), 1);
        plugins->inbound(TestId, Ping, QByteArray("after"));
        QCOMPARE(received.count(), 2);
        QCOMPARE(received.last().at(1).toByteArray(), QByteArray("after"));
    }

    void malformedRequestsLeaveItServing()
    {
        BackEnd be(true);
        FrontEnd fe(*be.f.hub, 1, be.pluginDir, true);
        // Short, overlong and unknown operations straight into the hub.
        be.f.hub->deliver(1, QStringLiteral("plugin."), QByteArray("\x01", 1), QStringLiteral("{x}"),
            QStringLiteral("outbound"));
        be.f.hub->deliver(1, QStringLiteral("plugin."), QByteArray(40, '\xff'), QStringLiteral("{x}"),
            QStringLiteral("requestEnable"));
        be.f.hub->deliver(1, QStringLiteral("plugin."), QByteArray("zz"), QStringLiteral("{x}"),
            QStringLiteral("requestDevices"));
        be.f.hub->deliver(
            1, QStringLiteral("plugin."), QByteArray(), QStringLiteral("{x}"), QStringLiteral("nonsense"));
        QVERIFY(be.plugins()->device(TestId, true));
        QSignalSpy devices(&fe.channel, &PluginCommunications::devices);
        QVERIFY(fe.channel.requestDevices());
        QVERIFY(devices.wait(5000));
    }
};

QTEST_MAIN(TstPluginManager)
#include "tst_pluginmanager.moc"
