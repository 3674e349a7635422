#include "backendhost.h"
#include "insteonintelligence.h"
#include "linkmodemtimings.h"
#include "luaplm.h"
#include "modememulator.h"
#include "plm.h"
#include "ptypeer.h"

#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"

#include <QSignalSpy>
#include <QTest>

namespace
{
QString dataDir(const QString& module)
{
    return QStringLiteral(ZANDOR_TEST_DATA_DIR "/") + module;
}

// A back-end host whose Lua state finds the given profile module.
struct Bridge {
    ZandorTest::BackEndHost host;
    QScopedPointer<InsteonIntelligence> intelligence;

    explicit Bridge(const QString& module)
    {
        host.lua().setModuleDirectories({ dataDir(module) });
        host.lua().reset();
        intelligence.reset(new InsteonIntelligence(&host));
    }

    // Runs a chunk that returns one value and gives it as text ("" for none or an error).
    QString eval(const QString& code)
    {
        Nortavex::Script::ILuaPtr lua = host.getLua(QStringLiteral("test"));
        QString error;
        if (!lua->load(code.toUtf8(), QStringLiteral("test"), error))
            return QStringLiteral("compile: ") + error;
        if (!lua->pcall(0, 1, QStringLiteral("test"), error)) {
            lua_pop(lua->state(), 1);
            return QStringLiteral("error: ") + error;
        }
        const QString result = luaP_toString(lua->state(), -1);
        lua_pop(lua->state(), 1);
        return result;
    }
    int top() { return lua_gettop(host.getLua(QStringLiteral("test"))->state()); }
};

InsteonDevicePtr makeDevice(uchar cat)
{
    auto device = InsteonDevicePtr::create(InsteonAddress(0x1A, 0x2B, 0x3C));
    device->setCategory(cat, 0x20);
    return device;
}
} // namespace

// The profile bridge's fallbacks, and the Lua modem and message objects.
class TestInsteonIntelligence : public QObject
{
    Q_OBJECT
private slots:
    void fallbacks_data();
    void fallbacks();
    void brokenModuleStillRegistersObjects();
    void createBuildsDevicesAndControls();
    void messageObject_data();
    void messageObject();
    void modemObjectReportsAndComputesCrc();
    void sendRunsCallbackUntilDone_data();
    void sendRunsCallbackUntilDone();
    void sendReleasesCallback_data();
    void sendReleasesCallback();
};

void TestInsteonIntelligence::fallbacks_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("aldb");
    QTest::addColumn<bool>("ping");
    QTest::addColumn<bool>("created");
    QTest::newRow("hooks missing") << "nohooks"
                                   << "Unknown - linkmodem.name not found." << -1 << false << false;
    QTest::newRow("hooks raise") << "raising"
                                 << "Unknown - Lua error in name function." << -1 << false << false;
    QTest::newRow("hooks return nil") << "returnsnil"
                                      << "" << 0 << false << false;
    QTest::newRow("hooks answer") << "objects"
                                  << "dev 1A.2B.3C" << 0x0FFF << true << true;
}

void TestInsteonIntelligence::fallbacks()
{
    QFETCH(QString, module);
    QFETCH(QString, name);
    QFETCH(int, aldb);
    QFETCH(bool, ping);
    QFETCH(bool, created);
    Bridge bridge(module);
    InsteonDevicePtr device = makeDevice(0x02);
    const int top = bridge.top();
    QCOMPARE(bridge.intelligence->name(device), name);
    QCOMPARE(bridge.intelligence->aldbAddress(device), aldb);
    QCOMPARE(bridge.intelligence->shouldPing(device), ping);
    Nortavex::Component component;
    QCOMPARE(bridge.intelligence->createDMDevices(device, &component), created);
    // No hook leaves anything on the stack.
    QCOMPARE(bridge.top(), top);
}

void TestInsteonIntelligence::brokenModuleStillRegistersObjects()
{
    Bridge bridge(QStringLiteral("broken"));
    QCOMPARE(bridge.eval(QStringLiteral("return linkmodem.SendRetVals.WAIT_RESET")), QStringLiteral("2"));
    QCOMPARE(bridge.eval(QStringLiteral("return linkmodem.command.new():toString()")),
        QStringLiteral("InsteonCommand SD - from=00.00.00 to=00.00.00, c1=00, c2=00, data=, ack=0"));
    QCOMPARE(bridge.intelligence->name(makeDevice(1)), QStringLiteral("Unknown - linkmodem.name not found."));
}

void TestInsteonIntelligence::createBuildsDevicesAndControls()
{
    Bridge bridge(QStringLiteral("objects"));
    Nortavex::Component component;
    QVERIFY(bridge.intelligence->createDMDevices(makeDevice(1), &component));
    const QList<Nortavex::Device*> devices = component.findChildren<Nortavex::Device*>();
    QCOMPARE(devices.size(), 2);
    QStringList names;
    for (Nortavex::Device* device : devices)
        names << device->name();
    names.sort();
    QCOMPARE(names, (QStringList { QStringLiteral("42"), QStringLiteral("bare") }));
    Nortavex::Device* first = component.findDeviceByInternalId(QStringLiteral("1A.2B.3C"));
    QVERIFY(first);
    QCOMPARE(first->controls().size(), 1);
    QCOMPARE(first->controls().first()->dtype(), 4);
    QCOMPARE(first->controls().first()->internalId(), QStringLiteral("level"));
}

void TestInsteonIntelligence::messageObject_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");
    QTest::newRow("new with values")
        << "return linkmodem.command.new('1A.2B.3C', 0x11, 0xFF, 15):toString()"
        << "InsteonCommand SD - from=00.00.00 to=1A.2B.3C, c1=11, c2=ff, data=, ack=0";
    QTest::newRow("new fields") << "local c = linkmodem.command.new('1A.2B.3C', 0x11, 0xFF, 15) "
                                   "return c:command1() .. ' ' .. c:flags() .. ' ' .. c:fromAddress()"
                                << "17 15 00.00.00";
    QTest::newRow("new bad address")
        << "local c = linkmodem.command.new('zz', 1, 2, 3) "
           "return c:toAddress() .. ' ' .. c:command1() .. c:command2() .. c:flags()"
        << "00.00.00 123";
    QTest::newRow("low 8 bits")
        << "local c = linkmodem.command.new() c:setCommand1(0x1FF) c:setCommand2(0x100) "
           "c:setFlags(0x10F) return c:command1() .. ' ' .. c:command2() .. ' ' .. c:flags()"
        << "255 0 15";
    QTest::newRow("bad address unchanged")
        << "local c = linkmodem.command.new('01.02.03', 0, 0, 0) c:setToAddress('nope') "
           "c:setFromAddress('0A.0B.0C') return c:toAddress() .. ' ' .. c:fromAddress()"
        << "01.02.03 0A.0B.0C";
    QTest::newRow("extended empty") << "return #linkmodem.command.new():extended()"
                                    << "0";
    QTest::newRow("extended 14")
        << "local c = linkmodem.command.new() c:setExtended(string.rep('\\255', 14)) "
           "local e = c:extended() return #e .. ' ' .. e[1] .. ' ' .. e[14]"
        << "14 255 255";
    QTest::newRow("wrong self") << "local c = linkmodem.command.new() return c.command1({})"
                                << "error";
}

void TestInsteonIntelligence::messageObject()
{
    QFETCH(QString, code);
    QFETCH(QString, result);
    Bridge bridge(QStringLiteral("nohooks"));
    const QString answer = bridge.eval(code);
    if (result == QLatin1String("error"))
        QVERIFY2(answer.startsWith(QLatin1String("error: ")), qPrintable(answer));
    else
        QCOMPARE(answer, result);
}

void TestInsteonIntelligence::modemObjectReportsAndComputesCrc()
{
    Bridge bridge(QStringLiteral("nohooks"));
    PLM plm(&bridge.host, bridge.intelligence.data(), QByteArray(), 1);
    QSignalSpy values(&plm, &PLM::setControlValueSignal);
    QSignalSpy status(&plm, &PLM::setDeviceStatusSignal);
    {
        Nortavex::Script::ILuaPtr lua = bridge.host.getLua(QStringLiteral("test"));
        LuaPLM::pushLuaPLM(lua->state(), &plm);
        lua_setglobal(lua->state(), "modem");
    }
    QCOMPARE(bridge.eval(QStringLiteral("modem:setControlValue(5, 7, 'on', 'Hardware') "
                                        "modem:setDeviceStatus(5, 2.7) return 'ok'")),
        QStringLiteral("ok"));
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.first().at(0).toULongLong(), quint64(5));
    QCOMPARE(values.first().at(1).toULongLong(), quint64(7));
    QCOMPARE(values.first().at(2).toString(), QStringLiteral("on"));
    QCOMPARE(values.first().at(3).toString(), QStringLiteral("Hardware"));
    QCOMPARE(status.count(), 1);
    QCOMPARE(int(status.first().at(1).value<Nortavex::Device::Status>()), 2);
    const QString method = bridge.eval(QStringLiteral("return modem:crc16(0, 0x61)"));
    const QString plain = bridge.eval(QStringLiteral("return getmetatable(modem).crc16(0, 0x61)"));
    QCOMPARE(method, QString::number(PLM::crc16_ibm(0, 0x61)));
    QCOMPARE(plain, method);
    bridge.eval(QStringLiteral("modem = nil"));
}

void TestInsteonIntelligence::sendRunsCallbackUntilDone_data()
{
    QTest::addColumn<QString>("callback");
    QTest::addColumn<QString>("calls");
    // The identity request is answered twice: the device's acknowledgement, then its broadcast.
    QTest::newRow("returns nothing: done at the first reply")
        << "function(ok, m) calls = calls .. tostring(ok) .. m:command1() .. ';' end"
        << "true16;";
    QTest::newRow("WAIT: receives the next reply too")
        << "function(ok, m) calls = calls .. tostring(ok) .. m:command1() .. ';' "
           "if #calls < 8 then return linkmodem.SendRetVals.WAIT end end"
        << "true16;true1;";
    QTest::newRow("WAIT_RESET: receives the next reply too")
        << "function(ok, m) calls = calls .. tostring(ok) .. m:command1() .. ';' "
           "if #calls < 8 then return linkmodem.SendRetVals.WAIT_RESET end end"
        << "true16;true1;";
    QTest::newRow("raising: done") << "function(ok, m) calls = calls .. 'x;' error('bad') end"
                                   << "x;";
    QTest::newRow("not a function") << "5"
                                    << "";
}

void TestInsteonIntelligence::sendRunsCallbackUntilDone()
{
    QFETCH(QString, callback);
    QFETCH(QString, calls);
    LinkmodemTimings::current().deviceReplyMs = 300;
    LinkmodemTimings::current().pacingMs = 1;
    Bridge bridge(QStringLiteral("nohooks"));
    PtyPeer peer;
    ModemEmulator modem;
    modem.attach(&peer);
    modem.replyDelayMs = 1;
    modem.addDevice(QByteArray::fromHex("112233"));
    PLM plm(&bridge.host, bridge.intelligence.data(), QByteArray(), 1);
    plm.setPortname(peer.slaveName());
    QSignalSpy ready(&plm, &PLM::initialized);
    plm.init();
    QVERIFY(ready.wait(5000));
    {
        Nortavex::Script::ILuaPtr lua = bridge.host.getLua(QStringLiteral("test"));
        LuaPLM::pushLuaPLM(lua->state(), &plm);
        lua_setglobal(lua->state(), "modem");
    }
    QCOMPARE(bridge.eval(
                 QStringLiteral("calls = '' modem:send(linkmodem.command.new('11.22.33', 0x10, 0, 15), %1) "
                                "return 'sent'")
                     .arg(callback)),
        QStringLiteral("sent"));
    // A second send only goes out once the first transaction has finished.
    QCOMPARE(bridge.eval(QStringLiteral("modem:send(linkmodem.command.new('11.22.33', 0x19, 0, 15), "
                                        "function(ok, m) calls = calls .. 'second;' end) return 'sent'")),
        QStringLiteral("sent"));
    QTRY_VERIFY(bridge.eval(QStringLiteral("return calls")).endsWith(QLatin1String("second;")));
    QCOMPARE(bridge.eval(QStringLiteral("return calls")), calls + QStringLiteral("second;"));
    bridge.eval(QStringLiteral("modem = nil"));
    LinkmodemTimings::reset();
}

void TestInsteonIntelligence::sendReleasesCallback_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("after the finishing call") << false;
    QTest::newRow("when the transaction is dropped with its modem") << true;
}

// The registry reference that keeps a send callback alive goes once the callback is no longer
// needed, so Lua can collect the callback and what it holds.
void TestInsteonIntelligence::sendReleasesCallback()
{
    QFETCH(bool, silent);
    LinkmodemTimings::current().deviceReplyMs = 5000;
    LinkmodemTimings::current().pacingMs = 1;
    Bridge bridge(QStringLiteral("nohooks"));
    PtyPeer peer;
    ModemEmulator modem;
    modem.attach(&peer);
    modem.replyDelayMs = 1;
    modem.addDevice(QByteArray::fromHex("112233")).silent = silent;
    QScopedPointer<PLM> plm(new PLM(&bridge.host, bridge.intelligence.data(), QByteArray(), 1));
    plm->setPortname(peer.slaveName());
    QSignalSpy ready(plm.data(), &PLM::initialized);
    plm->init();
    QVERIFY(ready.wait(5000));
    {
        Nortavex::Script::ILuaPtr lua = bridge.host.getLua(QStringLiteral("test"));
        LuaPLM::pushLuaPLM(lua->state(), plm.data());
        lua_setglobal(lua->state(), "modem");
    }
    // The callback holds a value that reports its own collection.
    QCOMPARE(bridge.eval(QStringLiteral("collected = false called = false "
                                        "local function make() "
                                        "  local held = newproxy(true) "
                                        "  getmetatable(held).__gc = function() collected = true end "
                                        "  return function(ok, m) called = held ~= nil end "
                                        "end "
                                        "modem:send(linkmodem.command.new('11.22.33', 0x0D, 0, 15), make()) "
                                        "modem = nil return 'sent'")),
        QStringLiteral("sent"));
    const QString collect
        = QStringLiteral("collectgarbage('collect') collectgarbage('collect') return tostring(collected)");
    if (silent) {
        QTRY_VERIFY(modem.framesWithCode(0x62).size() == 1);
        QCOMPARE(bridge.eval(collect), QStringLiteral("false"));
        plm.reset();
    } else {
        QTRY_COMPARE(bridge.eval(QStringLiteral("return tostring(called)")), QStringLiteral("true"));
    }
    QCOMPARE(bridge.eval(collect), QStringLiteral("true"));
    LinkmodemTimings::reset();
}

QTEST_MAIN(TestInsteonIntelligence)
#include "tst_insteonintelligence.moc"
