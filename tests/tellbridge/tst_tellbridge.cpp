// The TellStick module required by a script in the real engine, over a simulated telldus-core
// that fires its callbacks from threads of its own.

#include "enginefixture.h"
#include "script/ilua.h"
#include "script/luaapi.h"
#include "simtelldus.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdlib>
#include <ctime>

using namespace EngineFixture;

namespace
{
struct LuaEngine {
    std::unique_ptr<Fixture> f { new Fixture };
    bool ok = false;

    LuaEngine()
    {
        const QString plugins = QDir(f->appDir()).filePath(QStringLiteral("plugins"));
        QDir().mkpath(plugins);
        QDir().mkpath(f->dataDir());
        if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/tellbridge.so"),
                plugins + QStringLiteral("/tellbridge.so")))
            return;
        f->settings->setEnabledDevices({});
        ok = f->engine->start();
    }

    // Runs the code; its results joined by "|" (nil as "nil"), or "error: ...".
    QString lua(const QString& code)
    {
        auto holder = f->engine->getLua(QStringLiteral("test"));
        if (!holder)
            return QStringLiteral("no lua");
        lua_State* L = holder->state();
        const int top = lua_gettop(L);
        QString error;
        if (!holder->load(code.toUtf8(), QStringLiteral("test"), error))
            return QStringLiteral("load error: ") + error;
        if (!holder->pcall(0, LUA_MULTRET, QStringLiteral("test"), error)) {
            lua_settop(L, top);
            return QStringLiteral("error: ") + error;
        }
        QStringList out;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (lua_isnil(L, i))
                out << QStringLiteral("nil");
            else if (lua_isboolean(L, i))
                out << (lua_toboolean(L, i) ? QStringLiteral("true") : QStringLiteral("false"));
            else if (lua_isstring(L, i))
                out << QString::fromUtf8(lua_tostring(L, i));
            else
                out << QString::fromLatin1(luaL_typename(L, i));
        }
        lua_settop(L, top);
        return out.join(QLatin1Char('|'));
    }
};
} // namespace

class TestTellbridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Stockholm");
        tzset();
    }

    void init()
    {
        qputenv("ZANDOR_TELLDUS_LIBRARY", SIM_TELLDUS_PATH);
        simtd_reset();
    }

    void cleanup()
    {
        // Every string the library handed out went back exactly once.
        QCOMPARE(simtd_stringsOut(), 0);
        QCOMPARE(simtd_callbacks(), 0);
    }

    void missingLibrary()
    {
        qputenv("ZANDOR_TELLDUS_LIBRARY", "/nonexistent/libtelldus-core.so.2");
        LuaEngine e;
        QVERIFY(e.ok);
        // Runs first: nothing has bound the library in this process yet.
        QCOMPARE(e.lua(QStringLiteral("t = require('tellbridge') return t.new()")),
            QStringLiteral("nil|telldus-core not found"));
        // Installed later: the next new() finds it.
        qputenv("ZANDOR_TELLDUS_LIBRARY", SIM_TELLDUS_PATH);
        QCOMPARE(e.lua(QStringLiteral("o = t.new() local kind = type(o) o:close() return kind")),
            QStringLiteral("userdata"));
    }

    // The module sits in the plug-in folder, which the engine also scans for plug-ins: the scan
    // passes it over without a word, and scripts still find it.
    void sharesThePluginFolderQuietly()
    {
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
        std::unique_ptr<LuaEngine> e(new LuaEngine);
        qInstallMessageHandler(previous);
        QVERIFY(e->ok);
        QCOMPARE(lines.filter(QStringLiteral("tellbridge")), QStringList());
        QCOMPARE(
            e->lua(QStringLiteral("return type(require('tellbridge').new)")), QStringLiteral("function"));
    }

    void oneObjectAtATime()
    {
        LuaEngine e;
        QVERIFY(e.ok);
        const int inits = simtd_initCount();
        const int closes = simtd_closeCount();
        QCOMPARE(e.lua(QStringLiteral(
                     "t = require('tellbridge') o = t.new() return type(o), select('#', t.new())")),
            QStringLiteral("userdata|0"));
        QCOMPARE(simtd_initCount(), inits + 1);
        QCOMPARE(simtd_callbacks(), 5);
        QCOMPARE(e.lua(QStringLiteral("o:close() o2 = t.new() return type(o2)")), QStringLiteral("userdata"));
        QCOMPARE(simtd_closeCount(), closes + 1);
        // close and then garbage collection of the same object close telldus-core once.
        QCOMPARE(e.lua(QStringLiteral(
                     "o = nil collectgarbage() collectgarbage() o2:close() o2 = nil collectgarbage() "
                     "return t.const.TURNON, t.const.WINDGUST, t.const.CHANGE_FIRMWARE")),
            QStringLiteral("1|64|6"));
        QCOMPARE(simtd_closeCount(), closes + 2);
        QCOMPARE(e.lua(QStringLiteral("return pcall(function() return t.new().getName(42) end)")).left(5),
            QStringLiteral("false"));
        QCOMPARE(e.lua(QStringLiteral("collectgarbage() collectgarbage() return 1")), QStringLiteral("1"));
    }

    void devices()
    {
        const int lamp = simtd_addDevice("Lamp", "arctech", "selflearning-switch");
        simtd_addDevice("Blind", "brateck", "codeswitch");
        LuaEngine e;
        QVERIFY(e.ok);
        const int released = simtd_stringsReleased();
        QCOMPARE(e.lua(QStringLiteral("t = require('tellbridge') o = t.new() return o:getNumberOfDevices(), "
                                      "o:getDeviceId(1), o:getName(%1), o:getProtocol(%1), o:getModel(%1)")
                           .arg(lamp)),
            QStringLiteral("2|2|Lamp|arctech|selflearning-switch"));
        QCOMPARE(simtd_stringsReleased(), released + 3);
        QCOMPARE(e.lua(QStringLiteral(
                     "return o:setName(1, 'Hall'), o:getName(1), o:setName(99, 'x'), "
                     "o:getDeviceType(7), o:getDeviceParameter(1, 'house', 'A'), "
                     "o:setDeviceParameter(1, 'house', 'B'), o:getDeviceParameter(1, 'house', 'A'), "
                     "o:getDeviceParameter(99, 'house', 'A')")),
            QStringLiteral("true|Hall|false|7|A|true|B|nil"));
        QCOMPARE(e.lua(QStringLiteral("return o:lastSentValue(1), o:lastSentValue(2), o:getErrorString(-3), "
                                      "o:getErrorString(4), o:methods(1, t.const.TURNON + t.const.DIM), "
                                      "o:lastSentCommand(1, 255)")),
            QStringLiteral("128|nil|Error -3|nil|17|16"));
        QCOMPARE(e.lua(QStringLiteral("o:addDevice() local n = o:getNumberOfDevices() o:removeDevice(3) "
                                      "return n, o:getNumberOfDevices()")),
            QStringLiteral("3|2"));
        QCOMPARE(e.lua(QStringLiteral("return o:setProtocol(2, 'x10'), o:getProtocol(2), o:setModel(2, 'm'), "
                                      "o:getModel(2)")),
            QStringLiteral("true|x10|true|m"));
        QCOMPARE(e.lua(QStringLiteral("o:close()")), QString());
    }

    void commands_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("lastCall");
        QTest::newRow("turnOn") << "o:turnOn(1)"
                                << "turnOn 1";
        QTest::newRow("turnOff") << "o:turnOff(2)"
                                 << "turnOff 2";
        QTest::newRow("bell") << "o:bell(3)"
                              << "bell 3";
        QTest::newRow("execute") << "o:execute(4)"
                                 << "execute 4";
        QTest::newRow("up") << "o:up(5)"
                            << "up 5";
        QTest::newRow("down") << "o:down(6)"
                              << "down 6";
        QTest::newRow("stop") << "o:stop(7)"
                              << "stop 7";
        QTest::newRow("learn") << "o:learn(8)"
                               << "learn 8";
        QTest::newRow("dim") << "o:dim(9, 128)"
                             << "dim 9 128";
    }

    void commands()
    {
        QFETCH(QString, call);
        QFETCH(QString, lastCall);
        LuaEngine e;
        QVERIFY(e.ok);
        QCOMPARE(e.lua(QStringLiteral("t = require('tellbridge') o = t.new() return %1").arg(call)),
            QStringLiteral("true"));
        QCOMPARE(QString::fromLatin1(simtd_lastCall()), lastCall);
        // A stick that is not there: the command fails with telldus-core's reason.
        simtd_setResult(-2);
        QCOMPARE(e.lua(QStringLiteral("return %1").arg(call)), QStringLiteral("false|Error -2"));
        QCOMPARE(e.lua(QStringLiteral("return o:sendRawCommand('S$k$k', 0)")), QStringLiteral("-2"));
        QCOMPARE(QString::fromLatin1(simtd_lastCall()), QStringLiteral("raw S$k$k 0"));
        e.lua(QStringLiteral("o:connectTellStickController(4660, 3285, 'A1B2')"));
        QCOMPARE(QString::fromLatin1(simtd_lastCall()), QStringLiteral("connect 4660 3285 A1B2"));
        e.lua(QStringLiteral("o:disconnectTellStickController(4660, 3285, 'A1B2') o:close()"));
        QCOMPARE(QString::fromLatin1(simtd_lastCall()), QStringLiteral("disconnect 4660 3285 A1B2"));
    }

    void sensorsAndControllers()
    {
        simtd_addSensor("fineoffset", "temperaturehumidity", 135, 3, "21.5", 1700000000);
        simtd_addSensor("mandolyn", "temperature", 11, 1, "-4.0", 1700003600);
        simtd_addController(7, 2, "Duo", 1);
        simtd_addController(8, 3, "Net", 0);
        LuaEngine e;
        QVERIFY(e.ok);
        QCOMPARE(
            e.lua(QStringLiteral("t = require('tellbridge') o = t.new() local s = o:sensors() local out = {} "
                                 "for i, v in ipairs(s) do out[i] = v.protocol .. '/' .. v.model .. '/' .. "
                                 "v.sensorId .. '/' .. "
                                 "v.dataTypes end return #s, table.concat(out, ',')")),
            QStringLiteral("2|fineoffset/temperaturehumidity/135/3,mandolyn/temperature/11/1"));
        // 1700000000 is 2023-11-14 22:13:20 UTC, 23:13:20 in Stockholm.
        QCOMPARE(e.lua(QStringLiteral("return o:sensorValue('fineoffset', 'temperaturehumidity', 135, "
                                      "t.const.HUMIDITY)")),
            QStringLiteral("21.5|2023-11-14 23:13:20"));
        QCOMPARE(e.lua(QStringLiteral("return select('#', o:sensorValue('nobody', 'x', 1, 1)), "
                                      "o:sensorValue('nobody', 'x', 1, 1)")),
            QStringLiteral("1|nil"));
        QCOMPARE(
            e.lua(QStringLiteral(
                "local c = o:controller() local out = {} for i, v in ipairs(c) do out[i] = v.name .. '/' .. "
                "v.available .. '/' .. v.controllerId .. '/' .. v.controllerType end "
                "return #c, table.concat(out, ',')")),
            QStringLiteral("2|Duo/1/7/2,Net/0/8/3"));
        QCOMPARE(e.lua(QStringLiteral("return o:controllerValue(7, 'firmware')")), QStringLiteral("nil"));
        QCOMPARE(e.lua(QStringLiteral("return o:setControllerValue(7, 'firmware', '13'), "
                                      "o:controllerValue(7, 'firmware')")),
            QStringLiteral("true|true|13"));
        QCOMPARE(
            e.lua(QStringLiteral("return o:removeController(8), o:removeController(8), #o:controller()")),
            QStringLiteral("true|false|1"));
        e.lua(QStringLiteral("o:close()"));
    }

    void registrations()
    {
        LuaEngine e;
        QVERIFY(e.ok);
        QCOMPARE(e.lua(QStringLiteral("t = require('tellbridge') o = t.new() return o:register(5)")),
            QStringLiteral("nil|Not A Function"));
        QCOMPARE(e.lua(QStringLiteral(
                     "got = {} "
                     "function rec(kind, ...) got[#got + 1] = kind .. '(' .. select('#', ...) .. ')' .. "
                     "table.concat({...}, ',') end "
                     "r1 = o:register(rec) r2 = o:register(rec) "
                     "r3 = o:register(function() error('boom') end) "
                     "return type(r1), r1 ~= r2")),
            QStringLiteral("number|true"));
        simtd_fireAll();
        const QString all = e.lua(QStringLiteral("return #got, got[1], got[3], got[5], got[7], got[9]"));
        QVERIFY2(all.startsWith(QLatin1String("10|deviceEvent(4)1,1,on,")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("|deviceChangeEvent(4)1,2,1,")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("|sensorEvent(7)fineoffset,temperature,135,1,21.5,1700000000,")),
            qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("|rawDeviceEvent(3)class:command;protocol:arctech;,3,")),
            qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("|controllerEvent(5)7,2,6,1.2,")), qPrintable(all));
        // Unregistering one of the two registrations leaves the other.
        QCOMPARE(e.lua(QStringLiteral("got = {} o:unregister(r1) return 1")), QStringLiteral("1"));
        simtd_fireAll();
        QCOMPARE(e.lua(QStringLiteral("return #got")), QStringLiteral("5"));
        QCOMPARE(e.lua(QStringLiteral("o:close() return o:register(rec)")),
            QStringLiteral("nil|Object Already Closed"));
        QCOMPARE(
            e.lua(QStringLiteral("return o:unregister(r2)")), QStringLiteral("nil|Object Already Closed"));
        QCOMPARE(simtd_callbacks(), 0);
    }

    void eventsFromLibraryThreads()
    {
        simtd_addDevice("Lamp", "arctech", "selflearning-switch");
        LuaEngine e;
        QVERIFY(e.ok);
        QCOMPARE(e.lua(QStringLiteral("t = require('tellbridge') o = t.new() count = 0 "
                                      "o:register(function(kind) count = count + 1 end) "
                                      "o:register(function(kind) if kind == 'sensorEvent' then "
                                      "o:register(function() end) end end) return 1")),
            QStringLiteral("1"));
        simtd_startThreads(4, 25);
        // The script keeps calling methods while the library's threads deliver events.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(e.lua(QStringLiteral("return o:getName(1)")), QStringLiteral("Lamp"));
        simtd_join();
        QCOMPARE(e.lua(QStringLiteral("return count")), QString::number(4 * 25 * 5));
        e.lua(QStringLiteral("o:close()"));
    }
};

QTEST_GUILESS_MAIN(TestTellbridge)
#include "tst_tellbridge.moc"
