// The 1-Wire layer directly: serial link layer, port numbers, reads that time out, CRC against the
// CRC application note's examples, ROM id text, locks, the DS2480B build against the emulator, and
// power delivery through both adapter builds.

#include "ds2480emulator.h"
#include "ds2490emulator.h"
#include "onewire/onewire.h"
#include "onewire/usblink.h"
#include "ptypeer.h"

#include <QSerialPort>
#include <QtTest>

using namespace OneWire;

namespace
{
// One adapter emulator of the kind a test row names, acquired through the layer.
struct Adapter {
    std::unique_ptr<Ds2480Emulator> serial;
    std::unique_ptr<Ds2490Emulator> usb;
    int handle = -1;

    explicit Adapter(const QString& kind)
    {
        if (kind == QLatin1String("DS2490"))
            usb.reset(new Ds2490Emulator);
        else
            serial.reset(new Ds2480Emulator);
    }
    ~Adapter()
    {
        if (handle >= 0)
            owRelease(handle);
        if (usb)
            setUsbBackend(UsbBackend());
    }
    OneWireBus& bus() { return usb ? usb->bus() : serial->bus(); }
    bool strongPullUp() const { return usb ? usb->strongPullUp() : serial->strongPullUp(); }
    int pulses() const { return usb ? usb->pulses() : serial->pulses(); }
    int acquire()
    {
        if (serial) {
            serial->start();
            handle = acquireDS2480(serial->portName().toLocal8Bit().constData());
            return handle;
        }
        usb->start();
        Ds2490Emulator* emulator = usb.get();
        UsbBackend backend;
        backend.list = [] { return QStringList { QStringLiteral("usb:1-2") }; };
        backend.open = [emulator](const QString&) { return emulator->link(); };
        setUsbBackend(backend);
        handle = acquireDS2490("usb:1-2");
        return handle;
    }
};

void adapterRows()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("DS2480B") << QStringLiteral("DS2480");
    QTest::newRow("DS2490") << QStringLiteral("DS2490");
}

// Bytes as the host sends them, from text such as "3f ed".
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

class TestOneWireLayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        timings().breakMs = 0;
        // Answers are awaited a second, so that a loaded machine's slow emulator thread is not taken
        // for a silent adapter.
        timings().readBaseMs = 1000;
    }

    void cleanup() { CloseAllCOM(); }

    void portNumbers()
    {
        PtyPeer a, b, c;
        QCOMPARE(OpenCOMEx(a.slaveName().toLocal8Bit().constData()), 0);
        QCOMPARE(OpenCOMEx(b.slaveName().toLocal8Bit().constData()), 1);
        QCOMPARE(OpenCOMEx(c.slaveName().toLocal8Bit().constData()), 2);
        CloseCOM(1);
        QCOMPARE(OpenCOMEx(b.slaveName().toLocal8Bit().constData()), 1);
        owClearError();
        QCOMPARE(OpenCOMEx("/nonexistent/tty"), -1);
        QCOMPARE(owGetErrorNum(), int(SystemResource));
        CloseCOM(7); // not open: nothing
    }

    void seventeenthPortRefused()
    {
        std::vector<std::unique_ptr<PtyPeer>> peers;
        for (int i = 0; i < 17; ++i)
            peers.emplace_back(new PtyPeer);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(OpenCOMEx(peers[size_t(i)]->slaveName().toLocal8Bit().constData()), i);
        owClearError();
        QCOMPARE(OpenCOMEx(peers[16]->slaveName().toLocal8Bit().constData()), -1);
        QCOMPARE(owGetErrorNum(), int(PortOutOfRange));
        QVERIFY(!isCOMOpen(16));
    }

    void linkLayer()
    {
        PtyPeer peer;
        QVERIFY(OpenCOM(3, peer.slaveName().toLocal8Bit().constData()));
        const uchar out[3] = { 0x01, 0xE3, 0x00 };
        QVERIFY(WriteCOM(3, 3, out));
        QCOMPARE(peer.take(3), QByteArray("\x01\xE3\x00", 3));
        QVERIFY(!WriteCOM(9, 3, out));
        // Five bytes asked, three arrive: 0 and the buffer untouched.
        peer.write(QByteArray("\x11\x22\x33", 3));
        uchar in[5] = { 0xAA, 0xAA, 0xAA, 0xAA, 0xAA };
        QCOMPARE(ReadCOM(3, 5, in), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(in), 5), QByteArray(5, char(0xAA)));
        peer.write(QByteArray("\x44\x55", 2));
        QCOMPARE(ReadCOM(3, 2, in), 2);
        QCOMPARE(in[0], uchar(0x44));
        QCOMPARE(ReadCOM(9, 1, in), 0);
        for (int code : { 0, 1, 3, 8 })
            SetBaudCOM(3, uchar(code));
        SetBaudCOM(3, 4);
        BreakCOM(3);
        FlushCOM(3);
        CloseCOM(3);
        QVERIFY(!isCOMOpen(3));
    }

    void crc()
    {
        // The CRC application note's ROM example: 02 1C B8 01 00 00 00 gives A2.
        const uchar rom[7] = { 0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00 };
        setcrc8(5, 0);
        uchar c = 0;
        for (uchar b : rom)
            c = docrc8(5, b);
        QCOMPARE(int(c), 0xA2);
        QCOMPARE(int(docrc8(5, 0xA2)), 0);
        // Keyed by the low 8 bits of the port value.
        setcrc8(7, 0x10);
        const int expected = docrc8(7, 0x00);
        setcrc8(5 + 256, 0x10);
        QCOMPARE(int(docrc8(5, 0x00)), expected);
        // CRC-16, X^16 + X^15 + X^2 + 1 from 0: "123456789" gives BB3D.
        setcrc16(1000, 0);
        ushort16 c16 = 0;
        for (char ch : QByteArray("123456789"))
            c16 = docrc16(1000, ushort16(uchar(ch)));
        QCOMPARE(int(c16), 0xBB3D);
    }

    void romText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("upper") << "0F00000123456728" << true;
        QTest::newRow("lower") << "0f00000123456728" << true;
        QTest::newRow("short") << "0F0000012345672" << false;
        QTest::newRow("long") << "0F000001234567281" << false;
        QTest::newRow("not hex") << "0G00000123456728" << false;
        QTest::newRow("sign") << "-100000123456728" << false;
        QTest::newRow("space") << " F00000123456728" << false;
    }

    void romText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        uchar rom[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
        QCOMPARE(romFromText(text, rom), ok);
        if (ok) {
            QCOMPARE(int(rom[0]), 0x28);
            QCOMPARE(int(rom[7]), 0x0F);
            QCOMPARE(romToText(rom), text.toUpper());
        } else {
            QCOMPARE(QByteArray(reinterpret_cast<char*>(rom), 8), QByteArray(8, char(1)));
        }
    }

    void locks()
    {
        Ds2480Emulator emulator;
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(1, 20.0)));
        emulator.start();
        const int h = acquireDS2480(emulator.portName().toLocal8Bit().constData());
        QVERIFY(h >= 1000);
        QVERIFY(lock(h, QStringLiteral("a"), 0));
        QVERIFY(!lock(h, QStringLiteral("a"), 0));
        QVERIFY(!unlock(h, QStringLiteral("b")));
        QVERIFY(unlock(h, QStringLiteral("a")));
        QVERIFY(unlock(h, QStringLiteral("a")));
        QVERIFY(lock(h, QStringLiteral("a"), 150));
        QVERIFY(!lock(h, QStringLiteral("b"), 0));
        // Unlocking as a stranger succeeds only once nobody holds the lock.
        QTRY_VERIFY(unlock(h, QStringLiteral("stranger")));
        QVERIFY(lock(h, QStringLiteral("b"), 0));
        QVERIFY(unlock(h, QStringLiteral("b")));
        QVERIFY(!lock(12345, QStringLiteral("a"), 0));
        QVERIFY(!unlock(12345, QStringLiteral("a")));
        QVERIFY(!owTouchReset(12345));
        QCOMPARE(owTouchByte(12345, 0xFF), 0);
        owRelease(h);
    }

    void handlesCountFromFirstSuccess()
    {
        // Failed attempts do not advance the counter; this process has acquired one adapter above.
        owClearError();
        QCOMPARE(acquireDS2480("/nonexistent/tty"), -1);
        QCOMPARE(owGetErrorNum(), int(OpenComFailed));
        Ds2480Emulator silent;
        silent.setSilent(true);
        silent.start();
        QCOMPARE(acquireDS2480(silent.portName().toLocal8Bit().constData()), -1);
        QCOMPARE(owGetErrorNum(), int(AdapterNotDetected));
        QVERIFY(!isCOMOpen(0));
        Ds2480Emulator emulator;
        emulator.start();
        QCOMPARE(acquireDS2480(emulator.portName().toLocal8Bit().constData()), 1001);
    }

    void detectionBytes()
    {
        Ds2480Emulator emulator;
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(2, 20.0)));
        emulator.start();
        const int h = acquireDS2480(emulator.portName().toLocal8Bit().constData());
        QVERIFY(h > 0);
        // Timing byte, then slew rate, write-1 low time, sample offset, baud read and a bit.
        QCOMPARE(emulator.transcript().toHex(' '), QByteArray("c1 17 45 5b 0f 91"));
        emulator.clearTranscript();
        QVERIFY(owTouchReset(h));
        QCOMPARE(owTouchByte(h, 0xFF), 0xFF);
        QVERIFY(owWriteByte(h, 0x00));
        QCOMPARE(emulator.transcript().toHex(' '), QByteArray("c1 e1 ff 00"));
        emulator.clearTranscript();
        // 0xE3 as data is doubled; back to command mode for a bit.
        QCOMPARE(owTouchByte(h, 0xE3), 0xE3);
        QCOMPARE(owTouchBit(h, 1), 1);
        QCOMPARE(emulator.transcript().toHex(' '), QByteArray("e3 e3 e3 91"));
        // Strong pull-up on and off; the Pulse command has no answer to wait for while it runs.
        QCOMPARE(owLevel(h, ModeStrong5), int(ModeStrong5));
        QTRY_VERIFY(emulator.strongPullUp());
        QCOMPARE(owLevel(h, ModeNormal), int(ModeNormal));
        QVERIFY(!emulator.strongPullUp());
        QCOMPARE(owSpeed(h, SpeedOverdrive), int(SpeedOverdrive));
        emulator.clearTranscript();
        owTouchReset(h);
        QCOMPARE(emulator.transcript().toHex(' '), QByteArray("c9"));
        QCOMPARE(owSpeed(h, SpeedNormal), int(SpeedNormal));
        QVERIFY(!owProgramPulse(h));
        owRelease(h);
    }

    // The DS2490 build through the USB seam, against the emulator behind a socket pair.
    void ds2490()
    {
        Ds2490Emulator emulator;
        auto* sensor = new DS18S20Model(0x2490, 22.5);
        auto* battery = new DS2438Model(0x2438, 30.0, 4.8, 1.2);
        auto* counter = new DS2423Model(0x2423);
        counter->counters[14] = 42;
        auto* relay = new DS2406Model(0x2406);
        emulator.bus().add(std::unique_ptr<OneWireSlave>(sensor));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(battery));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(counter));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(relay));
        emulator.start();
        UsbBackend backend;
        backend.list = [] { return QStringList { QStringLiteral("usb:1-2") }; };
        backend.open = [&emulator](const QString& path) -> std::unique_ptr<UsbLink> {
            if (path != QLatin1String("usb:1-2"))
                return nullptr;
            return emulator.link();
        };
        setUsbBackend(backend);
        QCOMPARE(listDS2490(), QStringList { QStringLiteral("usb:1-2") });
        owClearError();
        QCOMPARE(acquireDS2490("usb:9-9"), -1);
        QCOMPARE(owGetErrorNum(), int(SystemResource));
        const int h = acquireDS2490("usb:1-2");
        QVERIFY(h >= 1000);

        QStringList found;
        for (bool more = owFirst(h, true, false); more; more = owNext(h, true, false)) {
            uchar rom[8];
            owSerialNum(h, rom, true);
            found << romToText(rom);
        }
        QStringList expected;
        for (const auto& slave : emulator.bus().slaves())
            expected << romToText(slave->rom());
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);

        float celsius = 0;
        QVERIFY(readTemperature10(h, sensor->rom(), 0, &celsius));
        QCOMPARE(celsius, 22.5f);
        QVERIFY(readTemperature26(h, battery->rom(), &celsius));
        QCOMPARE(celsius, 30.0f);
        float volts = 0;
        QVERIFY(readAtoD26(h, false, battery->rom(), &volts));
        QCOMPARE(qRound(volts * 100), 120);
        quint32 count = 0;
        QVERIFY(readCounter1D(h, counter->rom(), 14, &count));
        QCOMPARE(count, quint32(42));
        QCOMPARE(readSwitch12(h, relay->rom(), 1), 0xFF);
        const uchar record[6] = { 1, 1, 0, 0, 0, 0 };
        QVERIFY(setSwitch12(h, relay->rom(), record));
        QCOMPARE(int(relay->status7), 0x3F);

        QCOMPARE(owLevel(h, ModeStrong5), int(ModeStrong5));
        QVERIFY(emulator.strongPullUp());
        QCOMPARE(owLevel(h, ModeNormal), int(ModeNormal));
        QVERIFY(!emulator.strongPullUp());
        QCOMPARE(owSpeed(h, SpeedOverdrive), int(SpeedOverdrive));
        QCOMPARE(owSpeed(h, SpeedNormal), int(SpeedNormal));
        QVERIFY(owTouchReset(h));
        QCOMPARE(owTouchByte(h, 0xFF), 0xFF);
        QVERIFY(owWriteByte(h, 0x00));
        QCOMPARE(owTouchBit(h, 1), 1);
        // The programming pulse needs the adapter's external 12 V supply.
        QVERIFY(!owHasProgramPulse(h));
        QVERIFY(!owProgramPulse(h));
        emulator.setSupply12V(true);
        QVERIFY(owHasProgramPulse(h));
        QVERIFY(owProgramPulse(h));
        QCOMPARE(emulator.programPulses(), 1);
        emulator.setSupply12V(false);
        owRelease(h);
        QVERIFY(!owTouchReset(h));
        setUsbBackend(UsbBackend());
    }

    // The emulator's pulse exchange against the DS2480B data sheet ("Serial 1-Wire Line Driver with
    // Load Sensor"): configuration responses of Tables 5 and 6 (write: the command with bit 0
    // cleared; read: the value code in bits 3-1), the Pulse command answered when the pulse ends
    // (Figure 7a, predefined duration; Figure 7c, infinite duration, ended by the Termination
    // command F1, which has no response byte of its own), and a reset answered CD as in its
    // software driver examples. Each row runs on a fresh adapter as a host would, after the timing
    // byte; a closing command proves that nothing more was answered.
    void ds2480PulseExchange_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("answered");
        QTest::addColumn<bool>("pulling");
        QTest::newRow("write unlimited strong pull-up duration") << hex("3f") << hex("3e") << false;
        QTest::newRow("read strong pull-up duration") << hex("3f 07") << hex("3e 0e") << false;
        QTest::newRow("pulse of predefined duration (524 ms)") << hex("39 ed") << hex("38 ec") << false;
        QTest::newRow("unlimited pulse: only the configuration answers") << hex("3f ed") << hex("3e") << true;
        QTest::newRow("termination: the pulse's response byte") << hex("3f ed f1") << hex("3e ec") << false;
        QTest::newRow("termination with no pulse: nothing") << hex("f1") << QByteArray() << false;
        QTest::newRow("reset after termination") << hex("3f ed f1 c1") << hex("3e ec cd") << false;
    }

    void ds2480PulseExchange()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answered);
        QFETCH(bool, pulling);
        Ds2480Emulator emulator;
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(3, 20.0)));
        emulator.start();
        QSerialPort port(emulator.portName());
        QVERIFY(port.open(QIODevice::ReadWrite));
        const auto exchange = [&port](const QByteArray& out, int count) {
            port.write(out);
            port.waitForBytesWritten(1000);
            QByteArray in;
            while (in.size() < count && port.waitForReadyRead(5000))
                in += port.readAll();
            return in;
        };
        QCOMPARE(exchange(hex("c1"), 0), QByteArray()); // the timing byte
        QCOMPARE(exchange(sent, answered.size()).toHex(' '), answered.toHex(' '));
        QTRY_COMPARE(emulator.strongPullUp(), pulling);
        // A pulse still running answers its byte at termination; otherwise a parameter read
        // (baud rate: value code 000) answers next.
        const QByteArray closing = pulling ? hex("f1") : hex("0f");
        const QByteArray closed = pulling ? hex("ec") : hex("00");
        QCOMPARE(exchange(closing, 1).toHex(' '), closed.toHex(' '));
        QVERIFY(!emulator.strongPullUp());
    }

    // Power delivery through the layer: the operation leaves the adapter in strong pull-up and
    // says so, returning to the normal level ends the pulse, and the bus answers afterwards.
    void powerDelivery_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("started"); // what the DS2480B is sent
        for (const char* kind : { "DS2480", "DS2490" }) {
            const bool serial = QByteArray(kind) == "DS2480";
            const auto row = [&](const char* operation, const char* bytes) {
                QTest::addRow("%s %s", kind, operation)
                    << QString::fromLatin1(kind) << QString::fromLatin1(operation)
                    << (serial ? hex(bytes) : QByteArray());
            };
            row("owLevel", "3f ed");
            row("owWriteBytePower", "e1 44 e3 3f ed");
            row("owReadBytePower", "e1 ff e3 3f ed");
            row("owReadBitPower", "91 3f ed");
        }
    }

    void powerDelivery()
    {
        QFETCH(QString, kind);
        QFETCH(QString, operation);
        QFETCH(QByteArray, started);
        Adapter adapter(kind);
        auto* sensor = new DS18S20Model(0x5151, 20.0);
        adapter.bus().add(std::unique_ptr<OneWireSlave>(sensor));
        const int h = adapter.acquire();
        QVERIFY(h >= 1000);
        QVERIFY(owTouchReset(h));
        if (adapter.serial)
            adapter.serial->clearTranscript();

        if (operation == QLatin1String("owLevel"))
            QCOMPARE(owLevel(h, ModeStrong5), int(ModeStrong5));
        else if (operation == QLatin1String("owWriteBytePower"))
            QVERIFY(owWriteBytePower(h, 0x44));
        else if (operation == QLatin1String("owReadBytePower"))
            QCOMPARE(owReadBytePower(h), 0xFF);
        else
            QVERIFY(owReadBitPower(h, 1));
        QTRY_VERIFY(adapter.strongPullUp());
        QCOMPARE(adapter.pulses(), 1);
        QCOMPARE(owLevel(h, ModeStrong5), int(ModeStrong5));
        if (adapter.serial) {
            QTRY_COMPARE(adapter.serial->transcript().toHex(' '), started.toHex(' '));
            adapter.serial->clearTranscript();
        }

        QCOMPARE(owLevel(h, ModeNormal), int(ModeNormal));
        QVERIFY(!adapter.strongPullUp());
        if (adapter.serial)
            QCOMPARE(adapter.serial->transcript().toHex(' '), QByteArray("f1"));
        QCOMPARE(owLevel(h, ModeNormal), int(ModeNormal));
        QVERIFY(owTouchReset(h));
        QVERIFY(owFirst(h, true, false));
        uchar rom[8];
        owSerialNum(h, rom, true);
        QCOMPARE(romToText(rom), romToText(sensor->rom()));
        QVERIFY(!owNext(h, true, false));
    }

    // A parasite-powered DS18S20 converts only under the strong pull-up; the registers are the
    // DS18S20 data sheet's extended-resolution example: TEMP_READ 0x0033 (25.5, truncated to 25),
    // COUNT_REMAIN 5, COUNT_PER_C 16: 25 - 0.25 + (16 - 5) / 16 = 25.4375 degrees.
    void parasiteTemperature_data() { adapterRows(); }

    void parasiteTemperature()
    {
        QFETCH(QString, kind);
        Adapter adapter(kind);
        auto* sensor = new DS18S20Model(0x1920, 0.0);
        sensor->parasite = true;
        sensor->setRegisters(0x0033, 5, 16);
        auto* other = new DS18S20Model(0x1820, -10.25);
        other->parasite = true;
        adapter.bus().add(std::unique_ptr<OneWireSlave>(sensor));
        adapter.bus().add(std::unique_ptr<OneWireSlave>(other));
        const int h = adapter.acquire();
        QVERIFY(h >= 1000);

        float celsius = 0;
        QVERIFY(readTemperature10(h, sensor->rom(), 0, &celsius));
        QCOMPARE(celsius, 25.4375f);
        QCOMPARE(sensor->conversions(), 1);
        QCOMPARE(adapter.pulses(), 1);
        QVERIFY(!adapter.strongPullUp());
        QCOMPARE(owLevel(h, ModeNormal), int(ModeNormal));

        // The bus answers a reset and a search afterwards, and the next device reads too.
        QVERIFY(owTouchReset(h));
        QStringList found;
        for (bool more = owFirst(h, true, false); more; more = owNext(h, true, false)) {
            uchar rom[8];
            owSerialNum(h, rom, true);
            found << romToText(rom);
        }
        found.sort();
        QStringList expected { romToText(sensor->rom()), romToText(other->rom()) };
        expected.sort();
        QCOMPARE(found, expected);
        QVERIFY(readTemperature10(h, other->rom(), 0, &celsius));
        QCOMPARE(celsius, -10.25f);
        QCOMPARE(other->conversions(), 1);
    }
};

QTEST_GUILESS_MAIN(TestOneWireLayer)
#include "tst_onewirelayer.moc"
