// The event-capture plug-in loaded by both halves and by the real engine: its one device, the
// seven actions in order, and what its device and actions answer without a desktop.

#include "pluginengine.h"
#include "testhost.h"

#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

#include <QPluginLoader>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{
QString pluginFile()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/libeventcapture.so");
}

using PluginEngine::actionList;

const QString expectedActions = QStringLiteral(
    "3.10:3:Command Capture|3.3:3:Mouse/Targeted Left Click|3.4:3:Mouse/Targeted Right Click|"
    "3.5:3:Mouse/Targeted Left double Click|3.6:3:Mouse/Targeted Right double Click|"
    "3.11:3:Mouse/Targeted Middle Click|3.12:3:Mouse/Targeted Middle Double Click");
} // namespace

class TstEventCapturePlugin : public QObject
{
    Q_OBJECT

private slots:
    void metadata()
    {
        QPluginLoader loader(pluginFile());
        QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
            QStringLiteral("com.Nortavex.Plugins.EventCapture"));
        QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(),
            QStringLiteral("EventCapturePlugin"));
        QVERIFY(loader.metaData()
                    .value(QStringLiteral("MetaData"))
                    .toObject()
                    .value(QStringLiteral("Keys"))
                    .isArray());
        auto* plugin = qobject_cast<IZandorPlugin6*>(loader.instance());
        QVERIFY(plugin);
        // Every call makes a new device, without actions until its own init.
        const auto first = plugin->devices(nullptr);
        const auto second = plugin->devices(nullptr);
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 1);
        QVERIFY(first.first() != second.first());
        QVERIFY(first.first()->actions().isEmpty());
        QVERIFY(!first.first()->initialized());
    }

    void bothHalves_data()
    {
        QTest::addColumn<bool>("backEnd");
        QTest::newRow("back end") << true;
        QTest::newRow("front end") << false;
    }

    void bothHalves()
    {
        QFETCH(bool, backEnd);
        ZandorTest::TestHost host;
        QString error;
        QVERIFY2(host.loadPlugin(pluginFile(), &error), qPrintable(error));
        ZandorTest::HostBase* side = backEnd ? static_cast<ZandorTest::HostBase*>(host.backEnd())
                                             : static_cast<ZandorTest::HostBase*>(host.frontEnd());
        auto device = side->device(3);
        QVERIFY(device);
        QVERIFY(device->initialized());
        QCOMPARE(device->name(), QStringLiteral("Command Capture"));
        QCOMPARE(device->description(),
            QStringLiteral("Capture Windows Commands as they happen and replay them."));
        QCOMPARE(actionList(device), expectedActions);
        QVERIFY(!device->hasConfig());
        QVERIFY(!device->config(nullptr));
        QVERIFY(!device->componentManager());
        // The device id is not consulted.
        QVERIFY(device->matchEvent(7, QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(!device->matchEvent(3, QStringLiteral("a"), QStringLiteral("b")));
        // A message changes nothing and is never answered.
        QSignalSpy outbound(device.data(), &IZandorDevice::outbound);
        device->inbound(3, 1, QByteArray("x"));
        QCOMPARE(actionList(device), expectedActions);
        QCOMPARE(outbound.size(), 0);

        QVERIFY(side->deinitDevice(3));
        QVERIFY(!device->initialized());
        QVERIFY(device->actions().isEmpty());
        QVERIFY(side->initDevice(3));
        QCOMPARE(actionList(device), expectedActions);
    }

    void realEngine()
    {
        PluginEngine::PluginsEngine engine({ QStringLiteral("eventcapture") }, { 3 });
        QVERIFY(engine.ok);
        auto device = engine.device(3);
        QVERIFY(device);
        QCOMPARE(actionList(device), expectedActions);
        // A stored node of each sub-type finds its action and runs; with no desktop nothing matches.
        auto file = makeFile();
        QList<CommandNodePtr> nodes;
        quint64 id = 10;
        for (int subType : { 10, 3, 4, 5, 6, 11, 12 }) {
            auto node = addCommand(file, ++id, 3, subType);
            node->target()->setMatchBy(0x1);
            node->target()->setName(QStringLiteral("nothing like it"));
            nodes << node;
        }
        QVERIFY(engine.engine().tree().addFile(file));
        for (const auto& node : nodes) {
            bool found = false;
            QCOMPARE(engine.engine().triggerNode(node->fileId(), node->id(), &found), 2);
            QVERIFY(found);
        }
    }

    void editorsOnlyForCommands()
    {
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(pluginFile()));
        const auto actions = host.frontEnd()->device(3)->actions();
        auto conditional = QSharedPointer<ConditionalNode>::create();
        QTest::ignoreMessage(
            QtDebugMsg, "Nortavex::SendMessageAction::createUI / not a Nortavex::CommandNode");
        QVERIFY(!actions.at(0)->createUI(nullptr, conditional));
        QTest::ignoreMessage(QtDebugMsg, "TargettedMouseActions::createUI failed.");
        QVERIFY(!actions.at(1)->createUI(nullptr, conditional));
    }
};

QTEST_MAIN(TstEventCapturePlugin)
#include "tst_eventcaptureplugin.moc"
