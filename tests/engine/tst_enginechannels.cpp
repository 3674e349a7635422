// The "core.", "lua." and "kv." channels of a front end against a real engine, joined in
// process (queued both ways, as a connection would be).

#include "enginefixture.h"

#include "shared/corecommunications.h"
#include "shared/coreservice.h"
#include "shared/kvcommands.h"
#include "shared/kvstore.h"
#include "shared/locallink.h"
#include "shared/luacommunications.h"
#include "shared/luaservice.h"
#include "shared/metatypes.h"
#include "zandor/izandor6private.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

// One front end: its link and the three channels.
struct FrontEnd {
    LocalLink link;
    CoreCommunications core;
    LuaCommunications lua;
    KVCommands kv;
    FrontEnd(EngineHub& hub, ClientId id)
        : link(hub, id)
    {
        link.attach(&core);
        link.attach(&lua);
        link.attach(&kv);
    }
};

} // namespace

class TstEngineChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    void consolePrintAnswersTwo()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FrontEnd fe(*f.hub, 1);
        QSignalSpy console(&fe.lua, &LuaCommunications::console);
        fe.lua.runCode(QStringLiteral("print(1+1)"));
        QVERIFY(console.wait(5000));
        QCOMPARE(console.first().first().toString(), QStringLiteral("2"));
    }

    void consoleErrorsAndText_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("contains");
        QTest::newRow("syntax error") << "print("
                                      << "console";
        QTest::newRow("runtime error") << "error('boom')"
                                       << "boom";
        QTest::newRow("several values") << "print('a', 3, nil)"
                                        << "a";
    }

    void consoleErrorsAndText()
    {
        QFETCH(QString, code);
        QFETCH(QString, contains);
        Fixture f;
        QVERIFY(f.engine->start());
        FrontEnd fe(*f.hub, 1);
        QSignalSpy console(&fe.lua, &LuaCommunications::console);
        fe.lua.runCode(code);
        QVERIFY(console.wait(5000));
        QVERIFY2(console.first().first().toString().contains(contains),
            qPrintable(console.first().first().toString()));
        // The state stays usable and its stack balanced.
        auto lua = f.engine->getLua(QStringLiteral("test"));
        QVERIFY(lua);
        QCOMPARE(lua_gettop(lua->state()), 0);
    }

    void consoleRequestReachesEveryFrontEnd()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FrontEnd a(*f.hub, 1);
        FrontEnd b(*f.hub, 2);
        QSignalSpy consoleB(&b.lua, &LuaCommunications::console);
        QVERIFY(a.lua.consoleRequest(QStringLiteral("hello")));
        QVERIFY(consoleB.wait(5000));
        QCOMPARE(consoleB.first().first().toString(), QStringLiteral("hello"));
    }

    void variableListing_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QStringList>("expected"); // "fullname=valueType"
        QTest::newRow("table") << "t" << QStringList { "_G.t.a=3", "_G.t.b=5", "_G.t.sub=4" };
        QTest::newRow("table with _G") << "_G.t" << QStringList { "_G.t.a=3", "_G.t.b=5", "_G.t.sub=4" };
        QTest::newRow("nested") << "_G.t.sub" << QStringList { "_G.t.sub.1=5", "_G.t.sub.flag=2" };
        QTest::newRow("not a table") << "t.a" << QStringList {};
        QTest::newRow("missing") << "nothing.here" << QStringList {};
    }

    void variableListing()
    {
        QFETCH(QString, parent);
        QFETCH(QStringList, expected);
        Fixture f;
        QVERIFY(f.engine->start());
        {
            auto lua = f.engine->getLua(QStringLiteral("test"));
            QString error;
            QVERIFY(lua->load(
                "t = { a = 1, b = 'x', sub = { 'first', flag = true } }", QStringLiteral("t"), error));
            QVERIFY(lua->pcall(0, 0, QStringLiteral("t"), error));
        }
        FrontEnd fe(*f.hub, 1);
        FrontEnd other(*f.hub, 2);
        QSignalSpy answer(&fe.lua, &LuaCommunications::luaVariables);
        QSignalSpy otherAnswer(&other.lua, &LuaCommunications::luaVariables);
        QVERIFY(fe.lua.variablesRequest(parent));
        QVERIFY(answer.wait(5000));
        QCOMPARE(answer.first().at(0).toString(), parent);
        QStringList got;
        for (const LuaVariablePtr& v : answer.first().at(1).value<QList<LuaVariablePtr>>())
            got << QStringLiteral("%1=%2").arg(v->fullname()).arg(int(v->valueType()));
        got.sort();
        QCOMPARE(got, expected);
        QCOMPARE(otherAnswer.count(), 0); // answers go to the requester only
    }

    void globalsListed()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        const QList<LuaVariablePtr> globals
            = LuaService::variables(f.engine->getLua(QStringLiteral("t"))->state(), QString());
        QStringList names;
        for (const auto& v : globals)
            names << v->fullname();
        QVERIFY(names.contains(QStringLiteral("_G.zan")));
        QVERIFY(names.contains(QStringLiteral("_G.print")));
    }

    void resetCallsBindersAgain()
    {
        Fixture f;
        QList<bool> calls;
        const int handle
            = f.engine->registerForLuaEvents([&calls](lua_State*, bool open) { calls << open; }, 100);
        QVERIFY(handle >= 1);
        QVERIFY(calls.isEmpty());
        QVERIFY(f.engine->start());
        QCOMPARE(calls, (QList<bool> { true }));
        // A binder registered while open runs at once.
        QList<bool> late;
        f.engine->registerForLuaEvents([&late](lua_State*, bool open) { late << open; }, 200);
        QCOMPARE(late, (QList<bool> { true }));

        FrontEnd fe(*f.hub, 1);
        QVERIFY(fe.lua.resetRequest());
        QTRY_COMPARE(calls, (QList<bool> { true, false, true }));
        QCOMPARE(late, (QList<bool> { true, false, true }));

        f.engine->unregisterForLuaEvents(handle);
        f.engine->unregisterForLuaEvents(-1);
        f.engine->unregisterForLuaEvents(0);
        f.engine->shutdown();
        QCOMPARE(calls, (QList<bool> { true, false, true }));
        QCOMPARE(late.last(), false);
    }

    void zanCoreIsTheEngine()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        auto lua = f.engine->getLua(QStringLiteral("t"));
        lua_State* L = lua->state();
        lua_getglobal(L, "zan");
        lua_getfield(L, -1, "_core");
        QCOMPARE(lua_touserdata(L, -1), static_cast<void*>(static_cast<IZandor6*>(f.engine.get())));
        lua_pop(L, 2);
        QCOMPARE(f.engine->parseString(QStringLiteral("v={{ 2*3 }}")), QStringLiteral("v=6"));
    }

    void settingsAnsweredAndApplied()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FrontEnd a(*f.hub, 1);
        FrontEnd b(*f.hub, 2);
        QSignalSpy settingsA(&a.core, &CoreCommunications::settings);
        QSignalSpy settingsB(&b.core, &CoreCommunications::settings);
        QVERIFY(a.core.settingsRequest());
        QVERIFY(settingsA.wait(5000));
        QCOMPARE(settingsB.count(), 0);
        QVariantMap map = settingsA.first().first().toMap();
        QVERIFY(!map.isEmpty());
        // The connection password stays in the back end.
        f.settings->setZandorComPassword(QStringLiteral("secret-pw"));
        QTRY_COMPARE(settingsB.count(), 1);
        QCOMPARE(settingsB.last().first().toMap().value(QStringLiteral("zandorComPassword")).toString(),
            QString());
        settingsB.clear();

        f.settings->setCity(QStringLiteral("Old"));
        QTRY_COMPARE(settingsB.count(), 1);
        settingsA.clear();
        settingsB.clear();
        map = f.settings->serialize();
        map.insert(QStringLiteral("city"), QStringLiteral("Nowhere"));
        a.core.setSettings(map);
        QVERIFY(settingsB.wait(5000));
        QCOMPARE(f.settings->city(), QStringLiteral("Nowhere"));
        QCOMPARE(f.settings->zandorComPassword(), QStringLiteral("secret-pw")); // empty = unchanged
        QTRY_COMPARE(settingsA.count(), settingsB.count());
        settingsA.clear();
        settingsB.clear();
        map.insert(QStringLiteral("zandorComPassword"), QStringLiteral("new-pw"));
        a.core.setSettings(map);
        QVERIFY(settingsB.wait(5000));
        QCOMPARE(f.settings->zandorComPassword(), QStringLiteral("new-pw"));
        QCOMPARE(settingsB.last().first().toMap().value(QStringLiteral("city")).toString(),
            QStringLiteral("Nowhere"));
        QTRY_COMPARE(settingsA.count(), settingsB.count());
    }

    // A value the engine refuses is told to the front end that sent it: one Log row naming the
    // setting and what it takes (never the value). The map's other values are taken, and no
    // other front end hears of the refusal.
    void refusedSettingIsLoggedToItsSender_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("takes");
        QTest::newRow("below its range") << QStringLiteral("kvMaxValueLength") << QVariant(0)
                                         << QStringLiteral("a whole number from 1 to 268435456");
        QTest::newRow("not whole") << QStringLiteral("luaRunLimitMs") << QVariant(2.5)
                                   << QStringLiteral("a whole number from 0 to 3600000");
        QTest::newRow("above its range")
            << QStringLiteral("latitude") << QVariant(91.5) << QStringLiteral("a number from -90 to 90");
        QTest::newRow("text for a flag")
            << QStringLiteral("zandorComSecure") << QVariant(QStringLiteral("yes"))
            << QStringLiteral("true or false");
        QTest::newRow("number for a text")
            << QStringLiteral("city") << QVariant(42) << QStringLiteral("a text");
        QTest::newRow("numbers for texts")
            << QStringLiteral("tunelinkAddresses") << QVariant(QVariantList { 1, 2 })
            << QStringLiteral("a list of texts");
        QTest::newRow("a password of the wrong kind")
            << QStringLiteral("emailPassword") << QVariant(987654) << QStringLiteral("a text");
    }

    void refusedSettingIsLoggedToItsSender()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, takes);
        Fixture f;
        QVERIFY(f.engine->start());
        const QVariant before = f.settings->value(key);
        FrontEnd a(*f.hub, 1);
        QSignalSpy logA(&a.core, &CoreCommunications::logSent);
        FrontEnd b(*f.hub, 2);
        QSignalSpy logB(&b.core, &CoreCommunications::logSent);
        QSignalSpy settingsB(&b.core, &CoreCommunications::settings);
        QVariantMap map = f.settings->serialize();
        map.insert(QStringLiteral("state"), QStringLiteral("Taken"));
        map.insert(key, value);
        a.core.setSettings(map);
        QVERIFY(settingsB.wait(5000));
        QCOMPARE(f.settings->value(QStringLiteral("state")).toString(), QStringLiteral("Taken"));
        QCOMPARE(f.settings->value(key), before);
        QTRY_VERIFY(!logA.isEmpty());
        QCOMPARE(logA.size(), 1);
        const QString row = logA.first().at(2).toString();
        QCOMPARE(logA.first().at(0).toInt(), int(IZandor6::Error));
        QCOMPARE(logA.first().at(1).toString(), QStringLiteral("Settings"));
        QVERIFY2(
            row.contains(QLatin1Char('"') + key + QLatin1Char('"')) && row.contains(takes), qPrintable(row));
        QVERIFY2(value.toString().isEmpty() || !row.contains(value.toString()), qPrintable(row));
        QVERIFY(logB.isEmpty());
    }

    void announceAndFrontEndTriggerRouting()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FrontEnd a(*f.hub, 1);
        FrontEnd b(*f.hub, 2);
        QSignalSpy announceB(&b.core, &CoreCommunications::frontEndAnnounce);
        QVERIFY(a.core.announceRequest(QStringLiteral("hostA"), QStringLiteral("userA")));
        QVERIFY(b.core.announceRequest(QStringLiteral("hostB"), QStringLiteral("userB")));
        QVERIFY(a.core.announceRequest(QStringLiteral("hostA"), QStringLiteral("userA")));
        QTRY_COMPARE(announceB.count(), 3);
        QCOMPARE(f.engine->stringList(),
            (QStringList { QString(), QStringLiteral("*"), QStringLiteral("hostA|userA"),
                QStringLiteral("hostB|userB") }));

        QSignalSpy trigA(&a.core, &CoreCommunications::frontEndTrigger);
        QSignalSpy trigB(&b.core, &CoreCommunications::frontEndTrigger);
        const EventPtr event
            = EventPtr::create(QStringLiteral("ev"), 7, 1, QStringList { QStringLiteral("p") });
        QCOMPARE(f.engine->frontEndTrigger(
                     QStringLiteral("{f}"), 42, event, QStringLiteral("hostB|userB"), "data"),
            2);
        QVERIFY(trigB.wait(5000));
        QCOMPARE(trigB.first().at(0).toString(), QStringLiteral("{f}"));
        QCOMPARE(trigB.first().at(1).toULongLong(), quint64(42));
        QCOMPARE(*trigB.first().at(2).value<EventPtr>(), *event);
        QCOMPARE(trigB.first().at(3).toString(), QStringLiteral("hostB|userB"));
        QCOMPARE(trigB.first().at(4).toByteArray(), QByteArray("data"));
        QCOMPARE(trigA.count(), 0);

        // "*" reaches everybody; a request from a front end is routed the same way.
        QVERIFY(
            b.core.frontEndTriggerRequest(QStringLiteral("{f}"), 43, EventPtr(), QStringLiteral("*"), "x"));
        QTRY_COMPARE(trigA.count(), 1);
        QTRY_COMPARE(trigB.count(), 2);
        QVERIFY(!trigA.first().at(2).value<EventPtr>());

        // Nobody of that session: a warning, nothing sent.
        QSignalSpy logs(f.engine.get(), &Engine::logSent);
        f.engine->frontEndTrigger(
            QStringLiteral("{f}"), 44, event, QStringLiteral("ghost|none"), QByteArray());
        QCOMPARE(logs.count(), 1);
        QCOMPARE(logs.first().at(0).toInt(), int(IZandor6::Warning));
    }

    void disconnectedFrontEndLeavesTheList()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FrontEnd a(*f.hub, 1);
        {
            FrontEnd b(*f.hub, 2);
            QSignalSpy announce(&a.core, &CoreCommunications::frontEndAnnounce);
            QVERIFY(b.core.announceRequest(QStringLiteral("h"), QStringLiteral("u")));
            QVERIFY(announce.wait(5000));
            QCOMPARE(f.engine->stringList().size(), 3);
        }
        QCOMPARE(f.engine->stringList(), (QStringList { QString(), QStringLiteral("*") }));
    }

    void eventsLogsAndRegisteredList()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FrontEnd a(*f.hub, 1);
        FrontEnd b(*f.hub, 2);
        QSignalSpy sent(&b.core, &CoreCommunications::eventSent);
        QSignalSpy added(&b.core, &CoreCommunications::addRegisterEvents);
        QVERIFY(a.core.triggerEventRequest(QStringLiteral("go"), -3, 2, { QStringLiteral("x") }));
        QVERIFY(sent.wait(5000));
        QCOMPARE(sent.first(),
            (QList<QVariant> { -3, QStringLiteral("go"), 2, QStringList { QStringLiteral("x") } }));
        QTRY_COMPARE(added.count(), 1);

        QSignalSpy registered(&a.core, &CoreCommunications::registeredEvents);
        a.core.getRegisteredEvents();
        QVERIFY(registered.wait(5000));
        const auto list = registered.first().first().value<QList<EventPtr>>();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first()->eventString(), QStringLiteral("go"));
        QCOMPARE(list.first()->device(), qint64(-3));

        QSignalSpy logs(&b.core, &CoreCommunications::logSent);
        QVERIFY(a.core.logRequest(2, QStringLiteral("src"), QStringLiteral("msg"), QStringLiteral("{f}"),
            Q_UINT64_C(0xffffffffffffffff)));
        QVERIFY(logs.wait(5000));
        QCOMPARE(logs.first(),
            (QList<QVariant> { 2, QStringLiteral("src"), QStringLiteral("msg"), QStringLiteral("{f}"),
                QVariant::fromValue(Q_UINT64_C(0xffffffffffffffff)) }));

        QSignalSpy executed(&b.core, &CoreCommunications::nodeExecuted);
        QVERIFY(a.core.triggerNodeRequest(QStringLiteral("{none}"), 5));
        QVERIFY(executed.wait(5000));
        QCOMPARE(executed.first(),
            (QList<QVariant> { QStringLiteral("{none}"), QVariant::fromValue(quint64(5)), false }));
    }

    void heartbeat()
    {
        CoreService::defaults().heartbeatMs = 20;
        Fixture f;
        CoreService::defaults().heartbeatMs = 30000;
        FrontEnd fe(*f.hub, 1);
        QSignalSpy beat(&fe.core, &CoreCommunications::heartbeat);
        QVERIFY(beat.wait(5000));
    }

    void malformedRequestsAreRefused_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty triggerEvent") << "core."
                                            << "triggerEvent" << QByteArray();
        QTest::newRow("short log") << "core."
                                   << "log" << QByteArray("\0\0\0\2", 4);
        QTest::newRow("huge list") << "core."
                                   << "triggerEvent"
                                   << QByteArray("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\xff", 20);
        QTest::newRow("trailing bytes") << "core."
                                        << "settings" << QByteArray("x");
        QTest::newRow("bad event flag")
            << "core."
            << "triggerNode" << QByteArray("\xff\xff\xff\xff\0\0\0\0\0\0\0\1\1\xff", 14);
        QTest::newRow("unknown op") << "core."
                                    << "explode" << QByteArray();
        QTest::newRow("lua runCode") << "lua."
                                     << "runCode" << QByteArray("\x7f\xff\xff\xfe", 4);
        QTest::newRow("kv setValue") << "kv."
                                     << "setValue" << QByteArray("\0\0\0\2\0a", 6);
    }

    void malformedRequestsAreRefused()
    {
        QFETCH(QString, topic);
        QFETCH(QString, operation);
        QFETCH(QByteArray, bytes);
        Fixture f;
        QVERIFY(f.engine->start());
        QSignalSpy sent(f.hub.get(), &EngineHub::send);
        QSignalSpy events(f.engine.get(), &Engine::eventProcessed);
        QSignalSpy console(f.engine.get(), &Engine::consoleOutput);
        f.hub->deliver(1, topic, bytes, QStringLiteral("{req}"), operation);
        QCoreApplication::processEvents();
        QCOMPARE(sent.count(), 0);
        QCOMPARE(events.count(), 0);
        QCOMPARE(console.count(), 0);
        // Still serving.
        FrontEnd fe(*f.hub, 1);
        QSignalSpy answer(&fe.lua, &LuaCommunications::console);
        fe.lua.runCode(QStringLiteral("print('alive')"));
        QVERIFY(answer.wait(5000));
    }

    void keyValues()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FrontEnd a(*f.hub, 1);
        FrontEnd b(*f.hub, 2);
        QSignalSpy changedB(&b.kv, &KVCommands::valueChanged);
        QVERIFY(a.kv.setValue(QStringLiteral("room.light"), QStringLiteral("on")));
        QVERIFY(changedB.wait(5000));
        QCOMPARE(changedB.first(), (QList<QVariant> { QStringLiteral("room.light"), QStringLiteral("on") }));
        QCOMPARE(b.kv.value(QStringLiteral("room.light")), QStringLiteral("on"));
        QCOMPARE(f.engine->kvCommands()->value(QStringLiteral("room.light")), QStringLiteral("on"));

        // The back end's own client changes reach the front ends as well.
        QVERIFY(f.engine->kvCommands()->setValue(QStringLiteral("other"), QStringLiteral("1")));
        QTRY_COMPARE(a.kv.value(QStringLiteral("other")), QStringLiteral("1"));

        // A new front end preloads by pattern.
        FrontEnd c(*f.hub, 3);
        QSignalSpy preloaded(&c.kv, &KVCommands::preloaded);
        QVERIFY(c.kv.preload(QStringLiteral("room.*")));
        QVERIFY(preloaded.wait(5000));
        QCOMPARE(c.kv.value(QStringLiteral("room.light")), QStringLiteral("on"));
        QVERIFY(!c.kv.contains(QStringLiteral("other")));

        // Persisted, owner only, and read back by a new engine.
        const QString path = f.engine->kvStore().path();
        // Owner read and write, nothing for group and others.
        QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        KVStore again(f.dataDir());
        QVERIFY(again.load());
        QCOMPARE(again.value(QStringLiteral("room.light")), QStringLiteral("on"));
    }

    void brokenKeyValueFileIsKeptAside()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(KVStore::fileName()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        KVStore store(dir.path());
        QVERIFY(!store.load());
        QVERIFY(store.setValue(QStringLiteral("k"), QStringLiteral("v")));
        QFile aside(dir.filePath(KVStore::fileName() + QStringLiteral(".broken")));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ not json"));
    }

    void deviceSettingsBlobs_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("text") << quint64(5) << QByteArray("abc");
        QTest::newRow("binary") << quint64(9001) << QByteArray("\0\xff\n\r", 4);
        QTest::newRow("empty") << quint64(7) << QByteArray();
        QTest::newRow("largest id") << Q_UINT64_C(0xffffffffffffffff) << QByteArray("max");
    }

    void deviceSettingsBlobs()
    {
        QFETCH(quint64, id);
        QFETCH(QByteArray, data);
        Fixture f;
        QCOMPARE(f.engine->loadSettings(id), QByteArray());
        f.engine->saveSettings(id, data);
        QCOMPARE(f.engine->loadSettings(id), data);
        const QString path = f.engine->deviceSettingsPath(id);
        QVERIFY(path.endsWith(QStringLiteral("/plugin_%1.cfg").arg(id)));
        QVERIFY(!QFileInfo(path).fileName().contains(QLatin1Char('-')));
        QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void privateHostIsCounted()
    {
        Fixture f;
        auto* p
            = static_cast<IZandor6Private*>(f.engine->queryInterface(IZandor6Private::interfaceId, nullptr));
        QVERIFY(p);
        QVERIFY(!f.engine->queryInterface(QStringLiteral("other"), nullptr));
        QPointer<IZandor6Private> alive(p);
        QVERIFY(p->deviceManagerStorage());
        QString value = QStringLiteral("kept");
        QVERIFY(!p->syncGetControlValue(12345, value));
        QCOMPARE(value, QStringLiteral("kept"));
        f.engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive); // the plug-in's reference keeps it
        QVERIFY(!p->enableNode(QStringLiteral("{f}"), 1, false));
        QVERIFY(!p->deviceManagerStorage());
        p->deref();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
    }
};

QTEST_GUILESS_MAIN(TstEngineChannels)
#include "tst_enginechannels.moc"
