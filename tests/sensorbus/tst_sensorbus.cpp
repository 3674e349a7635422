// The 1-Wire plug-in loaded by the real engine; a script drives, per adapter, a DS2480B emulator
// on a pseudo-terminal or a DS2490 emulator reached through the layer's local-socket USB backend,
// each with device models on its virtual bus.

#include "ds2480emulator.h"
#include "ds2490emulator.h"
#include "enginefixture.h"
#include "script/ilua.h"
#include "script/luaapi.h"
#include "shared/failurereport.h"
#include "shared/pluginmanager.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <time.h>

using namespace EngineFixture;

namespace
{
QString romText(const uint8_t* rom)
{
    QString text;
    for (int i = 7; i >= 0; --i)
        text += QStringLiteral("%1").arg(rom[i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// The DS2490 emulator's socket; the plug-in's layer is told of it once, before it first looks.
QString usbSocketPath()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("ds2490"));
}

// One adapter emulator of the kind a test row names, and the Lua that acquires it.
struct Adapter {
    std::unique_ptr<Ds2480Emulator> serial;
    std::unique_ptr<Ds2490Emulator> usb;

    explicit Adapter(const QString& kind)
    {
        if (kind == QLatin1String("DS2490"))
            usb.reset(new Ds2490Emulator);
        else
            serial.reset(new Ds2480Emulator);
    }
    OneWireBus& bus() { return usb ? usb->bus() : serial->bus(); }
    bool start()
    {
        if (usb) {
            if (!usb->listen(usbSocketPath()))
                return false;
            usb->start();
        } else {
            serial->start();
        }
        return true;
    }
    QString acquire() const
    {
        return usb ? QStringLiteral("onewire.DS2490.acquire('%1')").arg(usbSocketPath())
                   : QStringLiteral("onewire.DS2480.acquire('%1')").arg(serial->portName());
    }
};

void adapterRows()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("DS2480B") << QStringLiteral("DS2480");
    QTest::newRow("DS2490") << QStringLiteral("DS2490");
}

struct OneWireEngine {
    QTemporaryDir plugins;
    std::unique_ptr<Fixture> f { new Fixture };
    bool ok = false;

    OneWireEngine()
    {
        if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/libsensorbus.so"),
                plugins.filePath(QStringLiteral("libsensorbus.so"))))
            return;
        f->settings->setEnabledDevices({ 703 });
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        ok = f->engine->start();
    }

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
            else if (lua_isnumber(L, i))
                out << QString::number(lua_tonumber(L, i));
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

class TestSensorbus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No break on a pseudo-terminal: detection need not wait for one. Answers are awaited a
        // second, so that a loaded machine's slow emulator thread is not taken for a silent adapter.
        qputenv("ZANDOR_ONEWIRE_TIMINGS", "0,1000,20");
        qputenv("ZANDOR_DS2490_SOCKETS", QFile::encodeName(usbSocketPath()));
    }

    void adapterUnplugged_data() { adapterRows(); }

    void adapterUnplugged()
    {
        // The adapter is pulled out while a script holds its handle and plugged back under the
        // same name: one row, no core burned meanwhile, the handle's calls fail at once, and the
        // same handle works again once the adapter is back.
        QFETCH(QString, kind);
        auto plug = [&kind] {
            std::unique_ptr<Adapter> adapter(new Adapter(kind));
            adapter->bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(0x123456, 21.5)));
            return adapter->start() ? std::move(adapter) : nullptr;
        };
        std::unique_ptr<Adapter> adapter = plug();
        QVERIFY(adapter);
        // The serial adapter is reached through a link that goes with it, as a device node does.
        QTemporaryDir links;
        const QString link = links.filePath(QStringLiteral("ttyOW"));
        const QString path = adapter->usb ? usbSocketPath() : link;
        if (adapter->serial)
            QVERIFY(QFile::link(adapter->serial->portName(), link));
        const QString acquire
            = adapter->usb ? adapter->acquire() : QStringLiteral("onewire.DS2480.acquire('%1')").arg(link);
        OneWireEngine e;
        QVERIFY(e.ok);
        QSignalSpy logs(e.f->engine.get(), &Engine::logSent);
        auto rows = [&logs](const QString& text) {
            QList<QVariantList> found;
            for (const QList<QVariant>& row : logs)
                if (row.at(2).toString().contains(text))
                    found << QVariantList { row.at(0), row.at(1), row.at(2) };
            return found;
        };
        QCOMPARE(e.lua(QStringLiteral("h = %1 return h").arg(acquire)), QStringLiteral("1000"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owTouchReset(h)")), QStringLiteral("true"));

        timespec before {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        QElapsedTimer unplugged;
        unplugged.start();
        if (adapter->serial)
            QVERIFY(QFile::remove(link));
        adapter.reset();
        const QString lost
            = QStringLiteral("OneWirePluginDevice::lineChanged / the 1-Wire adapter on %1 was lost (")
                  .arg(path);
        QTRY_VERIFY_WITH_TIMEOUT(
            e.lua(QStringLiteral("return onewire.owTouchReset(h)")) == QLatin1String("false")
                && rows(lost).size() == 1,
            3000);
        QCOMPARE(rows(lost).first().at(0).toInt(), int(IZandor6::Error));
        QCOMPARE(rows(lost).first().at(1).toString(), QStringLiteral("1-Wire Plugin"));
        // The reason is the layer's own, never what errno happened to hold ("Input/output error",
        // "Inappropriate ioctl for device").
        const QStringList reasons { QStringLiteral("the device is gone"),
            QStringLiteral("the device cannot be read"), QStringLiteral("the device cannot be written"),
            QStringLiteral("the device went away") };
        const QString row = rows(lost).first().at(2).toString();
        QVERIFY2(std::any_of(reasons.begin(), reasons.end(),
                     [&](const QString& reason) { return row == lost + reason + QStringLiteral(")."); }),
            qPrintable(row));
        QVERIFY(!Nortavex::FailureReport::currentFaults(e.f->engine.get()).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return unplugged.elapsed() >= 3000; }, 60000));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owTouchReset(h)")), QStringLiteral("false"));
        timespec after {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        const qint64 cpu = (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
        QVERIFY2(cpu * 20 < unplugged.elapsed(),
            qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu).arg(unplugged.elapsed())));
        QCOMPARE(rows(QStringLiteral("OneWirePluginDevice::")).size(), 1);

        adapter = plug();
        QVERIFY(adapter);
        if (adapter->serial)
            QVERIFY(QFile::link(adapter->serial->portName(), link));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owTouchReset(h)")), QStringLiteral("true"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS1920.getTemperature(h, '%1', 0)")
                           .arg(romText(adapter->bus().slaves().front()->rom()))),
            QStringLiteral("21.5"));
        const QString back
            = QStringLiteral("OneWirePluginDevice::lineChanged / the 1-Wire adapter on %1 answers again.")
                  .arg(path);
        QCOMPARE(rows(back).size(), 1);
        QCOMPARE(rows(back).first().at(0).toInt(), int(IZandor6::Message));
        QVERIFY(Nortavex::FailureReport::currentFaults(e.f->engine.get()).isEmpty());
    }

    void scriptDrivesBus_data() { adapterRows(); }

    void scriptDrivesBus()
    {
        QFETCH(QString, kind);
        Adapter emulator(kind);
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(0x123456, 21.5)));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(0x000001, -10.25)));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(0xABCDEF, 85.0)));
        QVERIFY(emulator.start());
        OneWireEngine e;
        QVERIFY(e.ok);
        QCOMPARE(e.lua(QStringLiteral("h = %1 return h").arg(emulator.acquire())), QStringLiteral("1000"));

        // The search lists every modelled ROM id once.
        const QString found = e.lua(QStringLiteral(
            "local ids = {} local more = onewire.owFirst(h, true, false) "
            "while more do ids[#ids + 1] = onewire.owSerialNum(h) more = onewire.owNext(h, true, false) end "
            "table.sort(ids) return table.concat(ids, ',')"));
        QStringList expected;
        for (const auto& slave : emulator.bus().slaves())
            expected << romText(slave->rom());
        expected.sort();
        QCOMPARE(found, expected.join(QLatin1Char(',')));

        // Temperatures by ROM id, the wait given as 0 ms.
        for (const auto& slave : emulator.bus().slaves()) {
            const double celsius = static_cast<DS18S20Model*>(slave.get())->celsius;
            QCOMPARE(e.lua(QStringLiteral("return onewire.DS1920.getTemperature(h, '%1', 0)")
                               .arg(romText(slave->rom()))),
                QString::number(celsius));
        }
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS1820.getTemperature(h, '1000000000000010', 0)")),
            QStringLiteral("nil|Could not query node"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS1920.getTemperature(h, 'xyz', 0)")),
            QStringLiteral("nil|bad ROM id"));

        QCOMPARE(e.lua(QStringLiteral(
                     "return onewire.owSerialNum(h, '0f00000123456728'), onewire.owSerialNum(h)")),
            QStringLiteral("0F00000123456728|0F00000123456728"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owSerialNum(h, '0F0000012345672')")),
            QStringLiteral("nil|bad ROM id"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owTouchReset(h), onewire.owTouchByte(h, 255), "
                                      "onewire.owWriteByte(h, 0)")),
            QStringLiteral("true|255|true"));
        if (emulator.serial)
            emulator.serial->clearTranscript();
        QCOMPARE(e.lua(QStringLiteral("return onewire.owBlock(h, false, '\\0\\0')")), QStringLiteral("true"));
        if (emulator.serial)
            QCOMPARE(emulator.serial->transcript().toHex(' '), QByteArray("00 00"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owHasPowerDelivery(h), onewire.owHasProgramPulse(h), "
                                      "onewire.owLevel(h, 2), onewire.owLevel(h, 0), onewire.owSpeed(h, 0)")),
            QStringLiteral("true|false|2|0|0"));

        // CRC accumulators per port value; locks; unknown handles.
        QCOMPARE(e.lua(QStringLiteral(
                     "onewire.setcrc8(h, 0) local c for _, b in ipairs({2, 0x1C, 0xB8, 1, 0, 0, 0}) "
                     "do c = onewire.docrc8(h, b) end return c")),
            QStringLiteral("162"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.lock(h, 'a'), onewire.lock(h, 'b', 0), "
                                      "onewire.unlock(h, 'b'), onewire.unlock(h, 'a')")),
            QStringLiteral("true|false|false|true"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owTouchReset(4242), onewire.owTouchByte(4242, 1), "
                                      "onewire.lock(4242, 'a')")),
            QStringLiteral("false|0|false"));
        // The adapters found are the emulator's socket; another path is not an adapter.
        QCOMPARE(e.lua(QStringLiteral("return table.concat(onewire.DS2490.names(), ','), "
                                      "onewire.DS2490.acquire('usb:1-1')")),
            usbSocketPath() + QStringLiteral("|-1"));

        // A reopened Lua state has the library again and the next handle.
        QVERIFY(e.f->engine->resetLua());
        QCOMPARE(e.lua(QStringLiteral("return %1").arg(emulator.acquire())), QStringLiteral("1001"));
    }

    void parasiteTemperature_data() { adapterRows(); }

    // A parasite-powered DS1920 read from Lua converts under the adapter's strong pull-up; its
    // registers are the DS18S20 data sheet's extended-resolution example (TEMP_READ 0x0033,
    // COUNT_REMAIN 5, COUNT_PER_C 16: 25.4375 degrees). The bus answers afterwards.
    void parasiteTemperature()
    {
        QFETCH(QString, kind);
        Adapter emulator(kind);
        auto* sensor = new DS18S20Model(0x1920, 0.0);
        sensor->parasite = true;
        sensor->setRegisters(0x0033, 5, 16);
        emulator.bus().add(std::unique_ptr<OneWireSlave>(sensor));
        QVERIFY(emulator.start());
        OneWireEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.lua(QStringLiteral("h = %1 return h").arg(emulator.acquire())).toInt() >= 1000);
        const QString rom = romText(sensor->rom());
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS1920.getTemperature(h, '%1', 0)").arg(rom)),
            QStringLiteral("25.4375"));
        QCOMPARE(sensor->conversions(), 1);
        QCOMPARE(e.lua(QStringLiteral("return onewire.owTouchReset(h), onewire.owFirst(h, true, false), "
                                      "onewire.owSerialNum(h), onewire.owNext(h, true, false)")),
            QStringLiteral("true|true|%1|false").arg(rom));
        // A conversion by hand (Skip ROM, Convert T with power): the level reads strong while the
        // pulse runs, normal after.
        QCOMPARE(e.lua(QStringLiteral("return onewire.owTouchReset(h), onewire.owWriteByte(h, 0xCC), "
                                      "onewire.owWriteBytePower(h, 0x44), onewire.owLevel(h, 2), "
                                      "onewire.owLevel(h, 0), onewire.owTouchReset(h)")),
            QStringLiteral("true|true|true|2|0|true"));
        QCOMPARE(sensor->conversions(), 2);
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS1820.getTemperature(h, '%1', 0)").arg(rom)),
            QStringLiteral("25.4375"));
        QCOMPARE(sensor->conversions(), 3);
    }

    void families_data() { adapterRows(); }

    void families()
    {
        QFETCH(QString, kind);
        Adapter emulator(kind);
        auto* battery = new DS2438Model(0x2438, 25.5, 5.0, 3.3);
        auto* counter = new DS2423Model(0x2423);
        counter->counters[15] = 123456;
        counter->counters[14] = 7;
        auto* relay = new DS2406Model(0x2406);
        emulator.bus().add(std::unique_ptr<OneWireSlave>(battery));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(counter));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(relay));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(0x1820, 19.0)));
        QVERIFY(emulator.start());
        OneWireEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.lua(QStringLiteral("h = %1 return h").arg(emulator.acquire())).toInt() >= 1000);
        const QString found = e.lua(
            QStringLiteral("local n = 0 local more = onewire.owFirst(h, true, false) "
                           "while more do n = n + 1 more = onewire.owNext(h, true, false) end return n"));
        QCOMPARE(found, QStringLiteral("4"));

        const QString b = romText(battery->rom());
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2438.getTemperature(h, '%1')").arg(b)),
            QStringLiteral("25.5"));
        QCOMPARE(
            e.lua(QStringLiteral("return onewire.DS2438.readAtoD(h, true, '%1')").arg(b)).toDouble(), 5.0);
        QCOMPARE(
            e.lua(QStringLiteral("return onewire.DS2438.readAtoD(h, false, '%1')").arg(b)).toDouble(), 3.3);

        const QString c = romText(counter->rom());
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2423.readCounter(h, '%1', 15)").arg(c)),
            QStringLiteral("true|123456"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2423.readCounter(h, '%1', 14)").arg(c)),
            QStringLiteral("true|7"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2423.readCounter(h, '1D00000000000000', 15)")),
            QStringLiteral("false|0"));

        const QString r = romText(relay->rom());
        // Supply, two channels, both activity latches, both flip-flops off (levels high).
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2406.readSwitch(h, '%1', 1), onewire.owSerialNum(h)")
                           .arg(r)),
            QStringLiteral("255|%1").arg(r));
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2406.readSwitch(h, '%1', 0)").arg(r)),
            QStringLiteral("207"));
        // a=1 (record 0), b=1 (record 2: channel A on), c=0 (record 1: channel B off).
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2407.setSwitch(h, '%1', 1, 1, 0, 0, 0, 0)").arg(r)),
            QStringLiteral("true"));
        QCOMPARE(int(relay->status7), 0x5F);
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2406.readSwitch(h, '%1', 0)").arg(r)),
            QString::number(0x80 | 0x40 | 0x08 | 0x02));
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2406.readSwitch(h, '1200000000000000', 0)")),
            QStringLiteral("-1"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.DS2406.readSwitch(h, 'bad', 0)")),
            QStringLiteral("nil|bad ROM id"));
    }

    void memoryBanks_data() { adapterRows(); }

    void memoryBanks()
    {
        QFETCH(QString, kind);
        Adapter emulator(kind);
        auto* counter = new DS2423Model(0x77);
        for (int i = 0; i < 32; ++i)
            counter->memory[i] = uint8_t(i);
        // Page 12 holds a packet: length, "hello", CRC-16 seeded with the page number, inverted.
        std::vector<uint8_t> packet { 5, 'h', 'e', 'l', 'l', 'o' };
        uint16_t crc = 12;
        for (uint8_t b : packet) {
            crc ^= b;
            for (int i = 0; i < 8; ++i)
                crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        }
        crc = uint16_t(~crc);
        packet.push_back(uint8_t(crc & 0xFF));
        packet.push_back(uint8_t(crc >> 8));
        memcpy(counter->memory + 384, packet.data(), packet.size());
        counter->counters[15] = 0x01020304;
        emulator.bus().add(std::unique_ptr<OneWireSlave>(counter));
        QVERIFY(emulator.start());
        OneWireEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.lua(QStringLiteral("h = %1 return h").arg(emulator.acquire())).toInt() >= 1000);
        const QString rom = romText(counter->rom());
        e.lua(QStringLiteral("rom = '%1'").arg(rom));

        // The table.
        QCOMPARE(e.lua(QStringLiteral(
                     "return onewire.owGetNumberBanks(0x1D), onewire.owGetNumberBanks(rom), "
                     "onewire.owGetNumberBanks(0x28), onewire.owGetNumberBanks('0F00000123456728')")),
            QStringLiteral("4|4|0|0"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owGetName(rom), onewire.owGetAlternateName(rom)")),
            QStringLiteral("DS2423|4K RAM with counters"));
        QCOMPARE(
            e.lua(QStringLiteral(
                "local out = {} for b = 0, onewire.owGetNumberBanks(rom) - 1 do out[#out + 1] = "
                "table.concat({ onewire.owGetBankDescription(b, rom), onewire.owGetSize(b, rom), "
                "onewire.owGetNumberPages(b, rom), onewire.owGetStartingAddress(b, rom), "
                "tostring(onewire.owIsReadWrite(b, h, rom)), tostring(onewire.owHasPageAutoCRC(b, rom)), "
                "onewire.owGetExtraInfoLength(b, rom), onewire.owGetExtraInfoDesc(b, rom) }, '/') end "
                "return table.concat(out, ';')")),
            QStringLiteral(
                "Scratchpad/32/1/0/true/false/0/;Main Memory/384/12/0/true/false/0/;"
                "Memory with write cycle counter/64/2/384/true/true/8/Write cycle counter;"
                "Memory with externally triggered counter/64/2/448/true/true/8/Externally triggered "
                "counter"));
        QCOMPARE(
            e.lua(QStringLiteral("return onewire.owGetBankDescription(7, rom), onewire.owGetSize(0, 'zz'), "
                                 "onewire.owGetName('zz')")),
            QStringLiteral("|0|nil|bad ROM id"));

        // Reads through the bus.
        QCOMPARE(e.lua(QStringLiteral("local ok, d = onewire.owRead(1, h, rom, 2, false, 4) "
                                      "return ok, d:byte(1), d:byte(4), #d")),
            QStringLiteral("true|2|5|4"));
        QCOMPARE(
            e.lua(QStringLiteral("local ok, d = onewire.owReadPage(1, h, rom, 0, false, 32) return ok, #d")),
            QStringLiteral("true|32"));
        QCOMPARE(e.lua(QStringLiteral("local ok, d, x = onewire.owReadPageExtraCRC(3, h, rom, 1, 32, 8) "
                                      "return ok, #d, x:byte(1), x:byte(4)")),
            QStringLiteral("true|32|4|1"));
        QCOMPARE(e.lua(QStringLiteral("local ok, d = onewire.owReadPagePacket(2, h, rom, 0, false, 29) "
                                      "return ok, d")),
            QStringLiteral("true|hello"));
        // Lengths outside 0...65535 fail before anything is allocated.
        QCOMPARE(
            e.lua(QStringLiteral("return onewire.owRead(1, h, rom, 0, false, -1)")), QStringLiteral("false"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owReadPage(1, h, rom, 0, false, 70000)")),
            QStringLiteral("false"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owReadPageExtra(3, h, rom, 0, false, 8, -5)")),
            QStringLiteral("false"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owRead(1, h, 'bad', 0, false, 4)")),
            QStringLiteral("false"));
        // Past the bank's end: false, with a data string of the asked length.
        QCOMPARE(
            e.lua(QStringLiteral("local ok, d = onewire.owRead(1, h, rom, 380, false, 8) return ok, #d")),
            QStringLiteral("false|8"));
        // Writes through the scratchpad, then read back; a packet written is read as a packet.
        QCOMPARE(
            e.lua(QStringLiteral("return onewire.owWrite(1, h, rom, 382, 'abcd')")), QStringLiteral("false"));
        QCOMPARE(
            e.lua(QStringLiteral("return onewire.owWrite(1, h, rom, 30, 'abcd')")), QStringLiteral("true"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(counter->memory + 30), 4), QByteArray("abcd"));
        QCOMPARE(e.lua(QStringLiteral("local ok, d = onewire.owRead(1, h, rom, 30, false, 4) return ok, d")),
            QStringLiteral("true|abcd"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owWritePagePacket(3, h, rom, 0, 'pulse count')")),
            QStringLiteral("true"));
        QCOMPARE(e.lua(QStringLiteral(
                     "local ok, d = onewire.owReadPagePacket(3, h, rom, 0, false, 29) return ok, d")),
            QStringLiteral("true|pulse count"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owWritePagePacket(3, h, rom, 0, string.rep('x', 30))")),
            QStringLiteral("false"));
        // CRC-16 from Lua against the CRC application note's worked value.
        QCOMPARE(e.lua(QStringLiteral("onewire.setcrc16(h, 0) local c for i = 1, 9 do "
                                      "c = onewire.docrc16(h, string.byte('123456789', i)) end return c")),
            QString::number(0xBB3D));
    }

    void otherFamilyBanks_data() { adapterRows(); }

    // Banks of the DS2438 (pages through its scratchpad), DS2406 (EPROM and status memory, read
    // with the device's CRC-16; EPROM programmed with the 12 V pulse) and DS1920 (alarm bytes of the
    // scratchpad).
    void otherFamilyBanks()
    {
        QFETCH(QString, kind);
        Adapter emulator(kind);
        auto* battery = new DS2438Model(0x2438, 20.0, 5.0, 1.0);
        for (int i = 0; i < 8; ++i)
            battery->pages[3][i] = uint8_t(0x30 + i);
        auto* relay = new DS2406Model(0x2406);
        for (int i = 0; i < 128; ++i)
            relay->memory[i] = uint8_t(i ^ 0x5A);
        auto* sensor = new DS18S20Model(0x1920, 21.0);
        if (emulator.usb)
            emulator.usb->setSupply12V(true);
        emulator.bus().add(std::unique_ptr<OneWireSlave>(battery));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(relay));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(sensor));
        QVERIFY(emulator.start());
        OneWireEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.lua(QStringLiteral("h = %1 return h").arg(emulator.acquire())).toInt() >= 1000);
        e.lua(QStringLiteral("b, r, t = '%1', '%2', '%3'")
                  .arg(romText(battery->rom()), romText(relay->rom()), romText(sensor->rom())));

        // DS2438: a read across two pages, a page with its CRC, a write across two pages, a packet.
        QCOMPARE(e.lua(QStringLiteral("local ok, d = onewire.owRead(0, h, b, 22, false, 4) "
                                      "return ok, d:byte(1), d:byte(2), d:byte(3), d:byte(4)")),
            QStringLiteral("true|0|0|%1|%2").arg(0x30).arg(0x31));
        QCOMPARE(
            e.lua(QStringLiteral("local ok, d = onewire.owReadPageCRC(0, h, b, 3, 8) return ok, d:byte(8)")),
            QStringLiteral("true|%1").arg(0x37));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owWrite(0, h, b, 30, 'xyz')")), QStringLiteral("true"));
        QCOMPARE(int(battery->pages[3][6]), int('x'));
        QCOMPARE(int(battery->pages[3][7]), int('y'));
        QCOMPARE(int(battery->pages[4][0]), int('z'));
        QCOMPARE(int(battery->pages[3][5]), 0x35);
        QCOMPARE(e.lua(QStringLiteral("return onewire.owWritePagePacket(0, h, b, 5, 'hello')")),
            QStringLiteral("true"));
        QCOMPARE(e.lua(QStringLiteral(
                     "local ok, d = onewire.owReadPagePacket(0, h, b, 5, false, 8) return ok, d")),
            QStringLiteral("true|hello"));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owWritePagePacket(0, h, b, 5, 'toolong')")),
            QStringLiteral("false"));
        QCOMPARE(e.lua(QStringLiteral("local ok, d = onewire.owRead(0, h, b, 60, false, 8) return ok, #d")),
            QStringLiteral("false|8"));

        // DS2406: EPROM and status reads; programming needs the 12 V pulse, which only the DS2490
        // row's adapter has (an external supply): without it nothing on the bus changes.
        QCOMPARE(e.lua(QStringLiteral("local ok, d = onewire.owRead(0, h, r, 100, false, 3) "
                                      "return ok, d:byte(1), d:byte(3)")),
            QStringLiteral("true|%1|%2").arg(100 ^ 0x5A).arg(102 ^ 0x5A));
        QCOMPARE(e.lua(QStringLiteral("local ok, d = onewire.owReadPage(0, h, r, 3, false, 32) "
                                      "return ok, #d, d:byte(32)")),
            QStringLiteral("true|32|%1").arg(127 ^ 0x5A));
        QCOMPARE(
            e.lua(QStringLiteral("local ok, d = onewire.owRead(1, h, r, 7, false, 1) return ok, d:byte(1)")),
            QString::fromLatin1("true|%1").arg(0x7F));
        const bool pulse = emulator.usb != nullptr;
        QCOMPARE(
            e.lua(QStringLiteral("return onewire.owNeedsProgramPulse(0, r), onewire.owHasProgramPulse(h), "
                                 "onewire.owWrite(0, h, r, 0, string.char(0x12))")),
            QStringLiteral("true|%1|%1").arg(pulse ? "true" : "false"));
        QCOMPARE(int(relay->memory[0]), pulse ? 0x12 : 0x5A);
        // Programming clears bits only: a byte that needs one set fails (0x5B & 0x25 is 0x01).
        QCOMPARE(e.lua(QStringLiteral("return onewire.owWrite(0, h, r, 1, string.char(0x25))")),
            QStringLiteral("false"));
        QCOMPARE(int(relay->memory[1]), pulse ? 0x01 : 0x5B);
        if (pulse)
            QCOMPARE(emulator.usb->programPulses(), 2);

        // DS1920: the alarm bytes, read and written.
        QCOMPARE(e.lua(QStringLiteral("local ok, d = onewire.owRead(0, h, t, 0, false, 2) "
                                      "return ok, d:byte(1), d:byte(2)")),
            QStringLiteral("true|%1|%2").arg(0x4B).arg(0x46));
        QCOMPARE(e.lua(QStringLiteral("return onewire.owWrite(0, h, t, 1, string.char(5))")),
            QStringLiteral("true"));
        QCOMPARE(int(sensor->alarmLow), 5);
        QCOMPARE(int(sensor->alarmHigh), 0x4B);
        // The temperature reads as before.
        QCOMPARE(
            e.lua(QStringLiteral("return onewire.DS1920.getTemperature(h, t, 0)")), QStringLiteral("21"));
    }
};

QTEST_GUILESS_MAIN(TestSensorbus)
#include "tst_sensorbus.moc"
