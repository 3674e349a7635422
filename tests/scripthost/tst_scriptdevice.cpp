// The back-end script device in a real engine: the sample module's set-up, its actions run by
// the engine, start before the state opens, a Lua reset, and failing modules.

#include "scriptfixture.h"

#include "shared/commandnode.h"
#include "shared/event.h"
#include "zandor/izandoraction.h"

#include "zandor/izandorplugin6.h"

#include <QPluginLoader>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ScriptFixture;

namespace
{

// The device-level calls of the sample module, in order.
QStringList setUpCalls(const QStringList& calls)
{
    QStringList result;
    for (const QString& call : calls)
        if (call.startsWith(QLatin1String("new ")) || call == QLatin1String("createComponentManager")
            || call == QLatin1String("createDeviceCollection") || call == QLatin1String("actions")
            || call == QLatin1String("start") || call == QLatin1String("stop")
            || call == QLatin1String("deinit"))
            result << call;
    return result;
}

} // namespace

class TstScriptDevice : public QObject
{
    Q_OBJECT

private slots:
    // Opening the state runs require, new, createComponentManager and actions; the engine lists
    // the module's actions (a number among them is skipped) and the device starts.
    void setUpListsActions()
    {
        ScriptEngine e;
        QVERIFY(e.ok);
        QCOMPARE(setUpCalls(e.luaList()),
            (QStringList { "new Sample Script Plug-in 7301", "createComponentManager",
                "createDeviceCollection", "actions", "start" }));

        QStringList names;
        for (const auto& action : e.engine().pluginManager()->actions()) {
            if (action->actionType() != int(SampleId))
                continue;
            int nodeType = 0;
            const QString name = action->name(&nodeType);
            names << QStringLiteral("%1 %2 %3").arg(action->actionSubType()).arg(name).arg(nodeType);
        }
        names.sort();
        QCOMPARE(names, (QStringList { "1 Sample/Result 3", "2 Sample/Check 7" }));
        QVERIFY(e.device()->initialized());
        QVERIFY(e.device()->componentManager());
    }

    void results_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("result");
        QTest::newRow("nothing") << "nothing" << 2;
        QTest::newRow("true") << "true" << 0;
        QTest::newRow("one") << "one" << 1;
        QTest::newRow("text one") << "onetext" << 1;
        QTest::newRow("five") << "five" << 5;
        QTest::newRow("error") << "error" << 2;
    }

    void results()
    {
        QFETCH(QString, setting);
        QFETCH(int, result);
        ScriptEngine e;
        QVERIFY(e.ok);
        auto action = e.engine().pluginManager()->action(SampleId, 1);
        QVERIFY(action);
        auto file = makeFile();
        auto command = addCommand(file, 5, SampleId, 1);
        command->action()->setsValue1(setting);
        auto event = EventPtr(new Event);
        event->setEventString(QStringLiteral("direct"));
        const int got = action->triggerCommand(command, event);
        QCOMPARE(got, result);
        QVERIFY(e.luaList().contains(QStringLiteral("triggerCommand direct")));
    }

    // An event runs a command node of the script action through the engine.
    void eventRunsAction()
    {
        ScriptEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 9, QStringLiteral("go"));
        auto command = addCommand(macro, 11, SampleId, 1);
        command->action()->setsValue1(QStringLiteral("two"));
        QVERIFY(e.engine().tree().addFile(file));
        QSignalSpy done(&e.engine(), &Engine::eventProcessed);
        QSignalSpy logged(&e.engine(), &Engine::logSent);
        e.engine().triggerEvent(QStringLiteral("go"), 1, {}, 1);
        QVERIFY(done.wait(5000));
        QVERIFY2(
            e.luaList().contains(QStringLiteral("triggerCommand go")), qPrintable(e.luaList().join(", ")));
        for (const auto& line : logged)
            QVERIFY2(line.at(0).toInt() < int(IZandor6::Error), qPrintable(line.at(2).toString()));
    }

    // A reset runs stop and deinit in the old state, then require again in the new one; the
    // engine reloads the actions, and their tables are those of the new state.
    void resetReloads()
    {
        ScriptEngine e;
        QVERIFY(e.ok);
        QSignalSpy reloaded(e.engine().pluginManager(), &PluginManager::actionsReloaded);
        QVERIFY(e.engine().resetLua());
        QVERIFY(reloaded.count() >= 1);
        QCOMPARE(reloaded.first().at(0).toULongLong(), SampleId);
        // The old state's last words were kept in the settings store by the module.
        QCOMPARE(e.engine().loadSettings(1), QByteArray("stop,deinit"));
        QCOMPARE(setUpCalls(e.luaList()),
            (QStringList { "new Sample Script Plug-in 7301", "createComponentManager",
                "createDeviceCollection", "actions", "start" }));
        auto action = e.engine().pluginManager()->action(SampleId, 1);
        QVERIFY(action);
        auto file = makeFile();
        auto command = addCommand(file, 5, SampleId, 1);
        command->action()->setsValue1(QStringLiteral("one"));
        QCOMPARE(int(action->triggerCommand(command, EventPtr(new Event))), 1);
    }

    // Disabling the device runs deinit, which unregisters the binder: a reset no longer
    // builds its Lua object.
    void deinitUnregisters()
    {
        ScriptEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.engine().pluginManager()->enableDevice(SampleId, false));
        QCOMPARE(e.engine().loadSettings(1), QByteArray("stop,deinit"));
        QVERIFY(e.engine().resetLua());
        QCOMPARE(e.luaList(), QStringList());
        QVERIFY(!e.engine().pluginManager()->action(SampleId, 1));
    }

    // A module that fails costs the device its actions, not its existence.
    void failingModule_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("syntax error") << QByteArray("return {");
        QTest::newRow("not a table") << QByteArray("return 5");
        QTest::newRow("no new") << QByteArray("return {}");
        QTest::newRow("new raises") << QByteArray("return { new = function() error('no') end }");
        QTest::newRow("new gives no table") << QByteArray("return { new = function() return 1 end }");
        QTest::newRow("actions raises")
            << QByteArray("local D = {}\nfunction D:actions() error('none') end\n"
                          "return { new = function() return setmetatable({}, { __index = D }) end }");
        QTest::newRow("actions not a table")
            << QByteArray("local D = {}\nfunction D:actions() return 3 end\n"
                          "return { new = function() return setmetatable({}, { __index = D }) end }");
    }

    void failingModule()
    {
        QFETCH(QByteArray, module);
        QList<QPair<QString, QByteArray>> files { { "broken/broken.plugin",
            "name = 'Broken'\nid = 7302\nbackEndScriptName = 'broken.module'\n" } };
        if (!module.isEmpty())
            files << qMakePair(QStringLiteral("broken/module.lua"), module);
        ScriptEngine e(files, false, { SampleId, 7302 });
        QVERIFY(e.ok);
        auto device = e.device(7302);
        QVERIFY(device);
        QVERIFY(device->initialized());
        QVERIFY(device->actions().isEmpty());
        // The other script device is untouched.
        QVERIFY(e.engine().pluginManager()->action(SampleId, 1));
    }

    // A message from the front-end half reaches the module's inbound with the device's id; the
    // reply leaves as outbound with the device's id.
    void inboundAndReply()
    {
        ScriptEngine e;
        QVERIFY(e.ok);
        QSignalSpy out(e.device().data(), &IZandorDevice::outbound);
        e.device()->inbound(SampleId, 7, QByteArray("h\xc3\xa9llo"));
        QVERIFY(e.luaList().contains(QStringLiteral("inbound 7301 7")));
        QCOMPARE(e.luaList("sampleInbound"), QStringList { QString::fromUtf8("h\xc3\xa9llo") });
        QCOMPARE(out.count(), 1);
        QCOMPARE(out.first().at(0).toULongLong(), SampleId);
        QCOMPARE(out.first().at(1).toULongLong(), quint64(8));
        QCOMPARE(out.first().at(2).toByteArray(), QByteArray("reply: h\xc3\xa9llo"));
    }
    // Both plug-ins in one engine: the core script action and the script plug-in's action run
    // in the same event, each its own ScriptAction class.
    void besideCoreActions()
    {
        ScriptEngine e({}, true);
        QVERIFY(e.ok);
        QVERIFY(e.engine().pluginManager()->action(ActionsId, 34));
        QVERIFY(e.engine().pluginManager()->action(SampleId, 1));
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 9, QStringLiteral("both"));
        auto core = addCommand(macro, 11, ActionsId, 34);
        core->action()->setsValue1(QStringLiteral("sampleCalls[#sampleCalls + 1] = 'core script'"));
        auto sample = addCommand(macro, 12, SampleId, 1);
        sample->action()->setsValue1(QStringLiteral("two"));
        QVERIFY(e.engine().tree().addFile(file));
        e.clearLuaList();
        QSignalSpy done(&e.engine(), &Engine::eventProcessed);
        e.engine().triggerEvent(QStringLiteral("both"), 1, {}, 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(e.luaList(), (QStringList { "core script", "triggerCommand both" }));
    }

    // A start before the engine's state opens runs the script start at the end of the set-up;
    // init while the state is closed asks for nothing yet.
    void startBeforeStateOpens()
    {
        Fixture f;
        QTemporaryDir emptyPlugins;
        QVERIFY(copyTree(QStringLiteral(ZANDOR_TEST_DATA_DIR) + QStringLiteral("/plugins"),
            f.settings->scriptPluginPath()));
        f.settings->setEnabledDevices({});
        f.engine->pluginManager()->setPluginDirectory(emptyPlugins.path());
        QPluginLoader loader(pluginPath(QStringLiteral("scripthost")));
        auto* plugin = qobject_cast<IZandorPlugin6*>(loader.instance());
        QVERIFY(plugin);
        const auto devices = plugin->devices(f.engine.get());
        QSharedPointer<IZandorDevice> device;
        for (const auto& made : devices)
            if (made->id() == SampleId)
                device = made;
        QVERIFY(device);
        QVERIFY(device->init(f.engine.get()));
        device->start();
        QVERIFY(device->actions().isEmpty());
        QVERIFY(f.engine->start());
        QCOMPARE(device->actions().size(), 2);
        QStringList calls;
        {
            auto lua = f.engine->getLua(QStringLiteral("test"));
            QVERIFY(lua);
            lua_State* L = lua->state();
            lua_getglobal(L, "sampleCalls");
            for (int i = 1; lua_istable(L, -1); ++i) {
                lua_rawgeti(L, -1, i);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                calls << luaP_toString(L, -1);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        QCOMPARE(setUpCalls(calls),
            (QStringList { "new Sample Script Plug-in 7301", "createComponentManager",
                "createDeviceCollection", "actions", "start" }));
        device->stop();
        device->deinit();
        QCOMPARE(f.engine->loadSettings(1), QByteArray("stop,deinit"));
    }
};

QTEST_MAIN(TstScriptDevice)
#include "tst_scriptdevice.moc"
