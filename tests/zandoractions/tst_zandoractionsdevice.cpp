// The core actions plug-in loaded in both halves: its metadata, its device and the list of
// actions it hands to each host, and the plain-label editors.

#include "actionsfixture.h"
#include "testhost.h"

#include "frontendhost.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "zandor/izandor6private.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

#include <QLabel>
#include <QtTest>

using namespace ActionsFixture;

namespace
{

const QList<int> subTypes { 34, 10, 1, 2, 11, 12, 14, 15, 30, 31, 37, 50, 51, 52, 53, 54, 13, 16, 17 };
const QStringList paths { "Scripting", "Zandor/Goto", "Zandor/Enable Node", "Zandor/Disable Node",
    "Zandor/Enable Plugin", "Zandor/Disable Plugin", "Zandor/Stop Processing", "Zandor/Reset Node State",
    "Zandor/File Exists", "Zandor/Explicit Return", "Zandor/Reset All States", "Network/Email",
    "Network/HTTP Request", "Device Manager", "Scripting", "Device Manager", "Flow Control/Window Exists",
    "Flow Control/Checkbox Checked", "Flow Control/Window Is Foreground" };
const QList<int> kinds { 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 3, 3, 3 };

QSharedPointer<IZandorAction> findAction(QSharedPointer<IZandorDevice> device, int subType)
{
    for (const auto& action : device->actions())
        if (action->actionSubType() == subType)
            return action;
    return {};
}

// A front end that has no private interface to hand out.
class BareHost : public ZandorTest::FrontEndHost
{
public:
    BareHost()
        : ZandorTest::FrontEndHost(QStringLiteral("testhost|tester"))
    {
    }
    int asked = 0;
    void* queryInterface(const QString& iid, QObject* parent) override
    {
        Q_UNUSED(parent)
        if (iid == IZandor6Private::interfaceId)
            ++asked;
        return nullptr;
    }
};

} // namespace

class TstZandorActionsDevice : public QObject
{
    Q_OBJECT

private slots:
    void metaData()
    {
        const QJsonObject meta = ZandorTest::PluginLibrary::metaData(actionsPluginPath());
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(),
            QStringLiteral("com.Nortavex.Plugins.ZandorActions"));
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("ZandorActionsPlugin"));
    }

    void devicesAreNew()
    {
        QString error;
        IZandorPlugin6* plugin = ZandorTest::PluginLibrary::load(actionsPluginPath(), &error);
        QVERIFY2(plugin, qPrintable(error));
        auto a = plugin->devices(nullptr);
        auto b = plugin->devices(nullptr);
        QCOMPARE(a.size(), 1);
        QCOMPARE(b.size(), 1);
        QVERIFY(a.first() != b.first());
        QCOMPARE(a.first()->id(), quint64(4));
        QCOMPARE(a.first()->name(), QStringLiteral("Zandor Actions"));
        QCOMPARE(a.first()->description(), QStringLiteral("Zandor Core Actions"));
        QVERIFY(a.first()->actions().isEmpty());
        QVERIFY(!a.first()->initialized());
        QVERIFY(!a.first()->hasConfig());
        QVERIFY(!a.first()->config(nullptr));
        QVERIFY(a.first()->matchEvent(4, QStringLiteral("x"), QStringLiteral("x")));
        QVERIFY(a.first()->matchEvent(99, QStringLiteral("x"), QStringLiteral("x")));
        QVERIFY(!a.first()->matchEvent(4, QStringLiteral("x"), QStringLiteral("X")));
    }

    void actionsInBothHalves_data()
    {
        QTest::addColumn<bool>("backEnd");
        QTest::newRow("back end") << true;
        QTest::newRow("front end") << false;
    }

    void actionsInBothHalves()
    {
        QFETCH(bool, backEnd);
        ZandorTest::TestHost host;
        QString error;
        QVERIFY2(host.loadPlugin(actionsPluginPath(), &error), qPrintable(error));
        ZandorTest::HostBase* side = backEnd ? static_cast<ZandorTest::HostBase*>(host.backEnd())
                                             : static_cast<ZandorTest::HostBase*>(host.frontEnd());
        auto device = side->device(4);
        QVERIFY(device);
        QVERIFY(device->initialized());
        const auto actions = device->actions();
        QCOMPARE(actions.size(), subTypes.size());
        for (int i = 0; i < actions.size(); ++i) {
            int kind = -1;
            QCOMPARE(actions.at(i)->actionType(), 4);
            QCOMPARE(actions.at(i)->actionSubType(), subTypes.at(i));
            QCOMPARE(actions.at(i)->name(&kind), paths.at(i));
            QCOMPARE(kind, kinds.at(i));
        }
        device->deinit();
        QVERIFY(device->actions().isEmpty());
        QVERIFY(!device->initialized());
    }

    // The real engine: the back end's list, and the library network registered there.
    void actionsInTheEngine()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        auto device = e.engine().pluginManager()->device(ActionsId, true);
        QVERIFY(device);
        const auto actions = device->actions();
        QCOMPARE(actions.size(), subTypes.size());
        for (int i = 0; i < actions.size(); ++i) {
            int kind = -1;
            QCOMPARE(actions.at(i)->actionSubType(), subTypes.at(i));
            QCOMPARE(actions.at(i)->name(&kind), paths.at(i));
            QCOMPARE(kind, kinds.at(i));
        }
    }

    // Without the private interface the four actions that need it run as no-ops and log nothing.
    void withoutPrivateInterface()
    {
        IZandorPlugin6* plugin = ZandorTest::PluginLibrary::load(actionsPluginPath());
        QVERIFY(plugin);
        BareHost host;
        auto device = plugin->devices(&host).first();
        QVERIFY(device->init(&host));
        QCOMPARE(host.asked, 8);
        auto node = Nortavex::BaseNode::create(Nortavex::BaseNode::CommandNodeType)
                        .staticCast<Nortavex::CommandNode>();
        node->action()->setlValue1(77);
        node->action()->setiValue1(QStringLiteral("9001"));
        for (int subType : { 1, 2, 11, 12, 15, 37 }) {
            auto action = findAction(device, subType);
            QVERIFY(action);
            QCOMPARE(int(action->triggerCommand(node, {})), int(IZandorAction::Continue));
        }
        QVERIFY(host.logs().isEmpty());
        device->deinit();
    }

    // A front end has no device-manager storage: the action does nothing, the condition is false.
    void deviceManagerWithoutStorage()
    {
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(actionsPluginPath()));
        auto device = host.frontEnd()->device(4);
        auto node = Nortavex::BaseNode::create(Nortavex::BaseNode::CommandNodeType)
                        .staticCast<Nortavex::CommandNode>();
        node->action()->setiValue1(QStringLiteral("1"));
        node->action()->setiValue2(QStringLiteral("1"));
        QTest::ignoreMessage(QtDebugMsg, "DeviceManagerAction::triggerCommand / dmStorage is 0, aborting.");
        QCOMPARE(int(findAction(device, 52)->triggerCommand(node, {})), int(IZandorAction::Continue));
        auto condition = Nortavex::BaseNode::create(Nortavex::BaseNode::ConditionalNodeType)
                             .staticCast<Nortavex::ConditionalNode>();
        condition->action()->setiValue2(QStringLiteral("10"));
        QTest::ignoreMessage(
            QtDebugMsg, "DeviceManagerConditional::testConditional / dmStorage is 0, aborting.");
        QVERIFY(!findAction(device, 54)->testConditional(condition, {}));
        QVERIFY(host.frontEnd()->logs().isEmpty());
    }

    void labelEditors_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("text");
        QTest::newRow("stop") << 14 << "Stops processing of the event.";
        QTest::newRow("return") << 31 << "Explicitly returns node traversal";
        QTest::newRow("reset all") << 37 << "Reset All States";
    }

    // Plain labels, also on a node that is not a command.
    void labelEditors()
    {
        QFETCH(int, subType);
        QFETCH(QString, text);
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(actionsPluginPath()));
        auto action = findAction(host.frontEnd()->device(4), subType);
        QVERIFY(action);
        QWidget parent;
        for (int kind :
            { int(Nortavex::BaseNode::CommandNodeType), int(Nortavex::BaseNode::MacroCommandNodeType) }) {
            auto* label = qobject_cast<QLabel*>(action->createUI(&parent, Nortavex::BaseNode::create(kind)));
            QVERIFY(label);
            QCOMPARE(label->text(), text);
            QCOMPARE(label->parentWidget(), &parent);
        }
    }

    void editorsRefuseOtherNodes_data()
    {
        QTest::addColumn<int>("subType");
        for (int subType : { 34, 10, 1, 2, 11, 12, 15, 30, 50, 51, 52, 53, 54 })
            QTest::newRow(qPrintable(QString::number(subType))) << subType;
    }

    void editorsRefuseOtherNodes()
    {
        QFETCH(int, subType);
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(actionsPluginPath()));
        auto action = findAction(host.frontEnd()->device(4), subType);
        QVERIFY(action);
        QWidget parent;
        QVERIFY(
            !action->createUI(&parent, Nortavex::BaseNode::create(Nortavex::BaseNode::MacroCommandNodeType)));
    }
};

QTEST_MAIN(TstZandorActionsDevice)
#include "tst_zandoractionsdevice.moc"
