#include "uirtemulator.h"

#include "irbase/ccfirencoding.h"
#include "uirt/uuirtdrv.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

namespace
{

struct Api {
    decltype(&UUIRTOpen) open = nullptr;
    decltype(&UUIRTClose) close = nullptr;
    decltype(&UUIRTSetReceiveCallback) setReceive = nullptr;
    decltype(&UUIRTTransmitIR) transmit = nullptr;
    decltype(&UUIRTLearnIR) learn = nullptr;
};

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

QString hex(const QList<QByteArray>& commands)
{
    QStringList out;
    for (const QByteArray& command : commands)
        out << QString::fromLatin1(command.toHex(' '));
    return out.join(QStringLiteral(" | "));
}

// What the receive callback saw, from whichever thread called it.
struct Received {
    QMutex mutex;
    QStringList texts;
    bool onMainThread = false;
    QStringList take()
    {
        QMutexLocker lock(&mutex);
        return texts;
    }
};

void onReceive(char* text, void* userData)
{
    auto received = static_cast<Received*>(userData);
    QMutexLocker lock(&received->mutex);
    received->texts << QString::fromLatin1(text);
    received->onMainThread |= QThread::currentThread() == qApp->thread();
}

struct Progress {
    std::atomic<int> calls { 0 };
    std::atomic<unsigned> last { 0 };
    std::atomic<unsigned long> carrier { 0 };
};

void onProgress(unsigned int progress, unsigned int quality, unsigned long carrier, void* userData)
{
    Q_UNUSED(quality)
    auto p = static_cast<Progress*>(userData);
    ++p->calls;
    p->last = progress;
    p->carrier = carrier;
}

// A learn on its own thread, as the plug-in's worker runs it.
struct Learn {
    std::thread thread;
    std::atomic<bool> done { false };
    int result = -1;
    char buffer[2048] = {};
    int abort = 0;
    Progress progress;
    void start(const Api& api, HUUHANDLE handle)
    {
        thread = std::thread([this, api, handle] {
            result = api.learn(
                handle, UUIRTDRV_IRFMT_PRONTO, buffer, onProgress, &progress, &abort, 0, nullptr, nullptr);
            done = true;
        });
    }
    ~Learn()
    {
        if (thread.joinable()) {
            __atomic_store_n(&abort, 1, __ATOMIC_RELEASE);
            thread.join();
        }
    }
};

} // namespace

class TestUUIRTDrv : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openAndVersion();
    void openFails_data();
    void openFails();
    void receivedCodesReachEveryHandle();
    void transmitBytes_data();
    void transmitBytes();
    void transmitFailures_data();
    void transmitFailures();
    void learnFromPlayedCode();
    void abortEndsLearn();
    void unplugStopsReceiving();

private:
    HUUHANDLE openOn(UirtEmulator& emulator);
    // Read by the library when it opens the port.
    static void setReplyWait(int ms) { qputenv("ZANDOR_UIRT_TIMEOUT_MS", QByteArray::number(ms)); }
    QList<HUUHANDLE> m_opened;

    QLibrary m_library;
    Api m_api;
};

void TestUUIRTDrv::initTestCase()
{
    m_library.setFileName(QStringLiteral(ZANDOR_PLUGIN_DIR "/../libuuirtdrv.so"));
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    m_api.open = reinterpret_cast<decltype(m_api.open)>(m_library.resolve("UUIRTOpen"));
    m_api.close = reinterpret_cast<decltype(m_api.close)>(m_library.resolve("UUIRTClose"));
    m_api.setReceive
        = reinterpret_cast<decltype(m_api.setReceive)>(m_library.resolve("UUIRTSetReceiveCallback"));
    m_api.transmit = reinterpret_cast<decltype(m_api.transmit)>(m_library.resolve("UUIRTTransmitIR"));
    m_api.learn = reinterpret_cast<decltype(m_api.learn)>(m_library.resolve("UUIRTLearnIR"));
    QVERIFY(m_api.open && m_api.close && m_api.setReceive && m_api.transmit && m_api.learn);
}

void TestUUIRTDrv::init()
{
    qunsetenv("ZANDOR_UIRT_PORT");
    // An answer that comes is waited for as long as a loaded machine needs; the cases where the
    // device stays silent shorten the wait before they open.
    setReplyWait(20000);
}

void TestUUIRTDrv::cleanup()
{
    // A failed check must not leave the shared port open for the next test.
    for (HUUHANDLE handle : qAsConst(m_opened))
        m_api.close(handle);
    m_opened.clear();
}

HUUHANDLE TestUUIRTDrv::openOn(UirtEmulator& emulator)
{
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    // The blocking open runs beside the event loop that plays the device.
    HUUHANDLE handle = INVALID_HANDLE_VALUE;
    std::atomic<bool> done { false };
    std::thread opener([&] {
        handle = m_api.open();
        done = true;
    });
    // The open gives up by itself after its reply waits; the join then waits for that.
    (void)QTest::qWaitFor([&] { return done.load(); }, 60000);
    opener.join();
    if (handle != INVALID_HANDLE_VALUE)
        m_opened << handle;
    return handle;
}

void TestUUIRTDrv::openAndVersion()
{
    UirtEmulator emulator;
    HUUHANDLE handle = openOn(emulator);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    // Version (0x23 and its checksum), then receive mode.
    QCOMPARE(emulator.takeCommands(), (QList<QByteArray> { bytes({ 0x23, 0xDD }), bytes({ 0x20, 0xE0 }) }));
    QCOMPARE(int(emulator.mode()), int(UirtEmulator::Uir));
    // A second open in the process shares the port: nothing more crosses the line.
    HUUHANDLE second = openOn(emulator);
    QVERIFY(second != INVALID_HANDLE_VALUE);
    QVERIFY(second != handle);
    QVERIFY(emulator.takeCommands().isEmpty());
    QCOMPARE(m_api.close(second), 1);
    QCOMPARE(m_api.close(handle), 1);
    // A closed handle is refused.
    QCOMPARE(m_api.close(handle), 0);
    char code[] = "R38000 500 500";
    QCOMPARE(m_api.transmit(handle, code, 0, 0, 0, nullptr, nullptr, nullptr), 0);
}

void TestUUIRTDrv::openFails_data()
{
    QTest::addColumn<bool>("portExists");
    QTest::newRow("no such port") << false;
    QTest::newRow("device does not answer") << true;
}

void TestUUIRTDrv::openFails()
{
    QFETCH(bool, portExists);
    UirtEmulator emulator;
    emulator.setSilent(true);
    if (!portExists) {
        qputenv("ZANDOR_UIRT_PORT", "/dev/does-not-exist-uirt");
        QCOMPARE(m_api.open(), INVALID_HANDLE_VALUE);
        return;
    }
    setReplyWait(300);
    QCOMPARE(openOn(emulator), INVALID_HANDLE_VALUE);
    // Once the device answers, the next open succeeds (the failed port was not kept).
    setReplyWait(20000);
    emulator.setSilent(false);
    emulator.takeCommands();
    HUUHANDLE handle = openOn(emulator);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    m_api.close(handle);
}

void TestUUIRTDrv::receivedCodesReachEveryHandle()
{
    UirtEmulator emulator;
    HUUHANDLE first = openOn(emulator);
    HUUHANDLE second = openOn(emulator);
    QVERIFY(first != INVALID_HANDLE_VALUE && second != INVALID_HANDLE_VALUE);
    Received a;
    Received b;
    QCOMPARE(m_api.setReceive(first, onReceive, &a), 1);
    QCOMPARE(m_api.setReceive(second, onReceive, &b), 1);
    QVERIFY(emulator.sendCode(bytes({ 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB })));
    QVERIFY(emulator.sendCode(bytes({ 0xFF, 0x00, 0x10, 0xA0, 0x0B, 0xC2 })));
    const QStringList expected { "0123456789AB", "FF0010A00BC2" };
    QTRY_COMPARE(a.take(), expected);
    QTRY_COMPARE(b.take(), expected);
    QVERIFY(!a.onMainThread);
    // After its close a handle hears nothing; the other still does.
    m_api.close(first);
    QVERIFY(emulator.sendCode(bytes({ 0, 0, 0, 0, 0, 1 })));
    QTRY_COMPARE(b.take().size(), 3);
    QCOMPARE(a.take().size(), 2);
    m_api.close(second);
}

void TestUUIRTDrv::transmitBytes_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<QByteArray>("sent");
    const QByteArray pronto("0000 006D 0001 0000 0016 0016");
    // 0x6D: 38029 Hz, a period of 66 units of 0.4 µs; 0x16 periods: 579 µs, 145 units of 4 µs.
    QTest::newRow("pronto, 2 repeats")
        << pronto << 16 << 2 << bytes({ 0x36, 6, 0x42, 0x02, 0x80, 0x91, 0x80, 0x91, 0x5E });
    QTest::newRow("pronto on zone 3") << QByteArray("Z3") + pronto << 16 << 1
                                      << bytes({ 0x36, 6, 0x42, 0xC1, 0x80, 0x91, 0x80, 0x91, 0x9F });
    QTest::newRow("repeats above 63")
        << pronto << 16 << 100 << bytes({ 0x36, 6, 0x42, 0x3F, 0x80, 0x91, 0x80, 0x91, 0x21 });
    // 40 kHz: 62.5 periods rounded to 63; 1000 µs is 250 units (two bytes), 500 µs 125 (one).
    QTest::newRow("raw format") << QByteArray("R40000 1000 500") << 0 << 0
                                << bytes({ 0x36, 5, 0x3F, 0x00, 0x80, 0xFA, 0x7D, 0x8F });
    QTest::newRow("raw after zone prefix, format 16") << QByteArray(
        "Z2R40000 1000 500") << 16 << 0 << bytes({ 0x36, 5, 0x3F, 0x80, 0x80, 0xFA, 0x7D, 0x0F });
}

void TestUUIRTDrv::transmitBytes()
{
    QFETCH(QByteArray, code);
    QFETCH(int, format);
    QFETCH(int, repeats);
    QFETCH(QByteArray, sent);
    UirtEmulator emulator;
    HUUHANDLE handle = openOn(emulator);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    emulator.takeCommands();
    std::atomic<int> result { -1 };
    std::thread sender([&] {
        QByteArray text = code;
        result = m_api.transmit(handle, text.data(), format, repeats, 0, nullptr, nullptr, nullptr);
    });
    QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 30000);
    sender.join();
    QCOMPARE(result.load(), 1);
    // As text, so that a failure shows what crossed the line.
    QCOMPARE(hex(emulator.takeCommands()), hex({ sent }));
    m_api.close(handle);
}

void TestUUIRTDrv::transmitFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("commands");
    QTest::newRow("command error status") << 0x82 << QByteArray("R38000 500 500") << 1;
    QTest::newRow("no answer") << -1 << QByteArray("R38000 500 500") << 1;
    QTest::newRow("unreadable pronto") << 0x21 << QByteArray("0000 006D 0002") << 0;
    QTest::newRow("raw without durations") << 0x21 << QByteArray("R38000") << 0;
}

void TestUUIRTDrv::transmitFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, code);
    QFETCH(int, commands);
    UirtEmulator emulator;
    // The wait is the port's for its whole life: the open's answers, which do come, must fit in
    // it too.
    if (status < 0)
        setReplyWait(3000);
    HUUHANDLE handle = openOn(emulator);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    emulator.takeCommands();
    if (status < 0)
        emulator.setSilent(true);
    else
        emulator.setTransmitStatus(quint8(status));
    std::atomic<int> result { -1 };
    std::thread sender([&] {
        QByteArray text = code;
        result = m_api.transmit(
            handle, text.data(), code.startsWith('R') ? 0 : 16, 1, 0, nullptr, nullptr, nullptr);
    });
    QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 30000);
    sender.join();
    QCOMPARE(result.load(), 0);
    QCOMPARE(emulator.takeCommands().size(), commands);
    m_api.close(handle);
}

void TestUUIRTDrv::learnFromPlayedCode()
{
    UirtEmulator emulator;
    HUUHANDLE handle = openOn(emulator);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    Received received;
    m_api.setReceive(handle, onReceive, &received);
    emulator.takeCommands();

    // A known code, played by the emulator once the driver switched to raw receive.
    Nortavex::CCFIrEncoding original;
    QVERIFY(original.parse(QStringLiteral("0000 006D 0003 0000 0156 00AB 0015 0040 0015 05DC")));
    QVector<int> durations;
    for (int us : original.oneTime())
        durations << us;
    emulator.setLearnTrain(original.frequency(), durations);
    Learn learn;
    learn.start(m_api, handle);
    QTRY_VERIFY(learn.done.load());
    learn.thread.join();
    QCOMPARE(learn.result, 1);
    QCOMPARE(emulator.takeCommands(), (QList<QByteArray> { bytes({ 0x21, 0xDF }), bytes({ 0x20, 0xE0 }) }));
    QVERIFY(learn.progress.calls >= 1);
    QCOMPARE(learn.progress.last.load(), 100u);
    QVERIFY(qAbs(long(learn.progress.carrier.load()) - original.frequency()) < 400);

    Nortavex::CCFIrEncoding learned;
    QVERIFY2(learned.parse(QString::fromLatin1(learn.buffer)), learn.buffer);
    QCOMPARE(learned.oneTime().size(), original.oneTime().size());
    QVERIFY(qAbs(learned.frequency() - original.frequency()) < 400);
    // Within 4 µs of the device's units plus one carrier period of the text's own rounding.
    for (int i = 0; i < original.oneTime().size(); ++i)
        QVERIFY2(qAbs(learned.oneTime().at(i) - original.oneTime().at(i)) <= 32,
            qPrintable(QStringLiteral("%1: %2 vs %3")
                           .arg(i)
                           .arg(learned.oneTime().at(i))
                           .arg(original.oneTime().at(i))));
    QVERIFY(received.take().isEmpty());

    // Receiving goes on after the learn.
    QVERIFY(emulator.sendCode(bytes({ 1, 2, 3, 4, 5, 6 })));
    QTRY_COMPARE(received.take(), QStringList { "010203040506" });
    m_api.close(handle);
}

void TestUUIRTDrv::abortEndsLearn()
{
    UirtEmulator emulator;
    HUUHANDLE handle = openOn(emulator);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    emulator.takeCommands();
    Learn learn;
    learn.start(m_api, handle);
    QTRY_COMPARE(int(emulator.mode()), int(UirtEmulator::Raw));
    __atomic_store_n(&learn.abort, 1, __ATOMIC_RELEASE);
    // Bounded: the flag is looked at every few milliseconds. The bound leaves a loaded machine
    // room and is still far below the 15 s the learn would wait on its own.
    QTRY_VERIFY_WITH_TIMEOUT(learn.done.load(), 5000);
    learn.thread.join();
    QCOMPARE(learn.result, 0);
    QTRY_COMPARE(int(emulator.mode()), int(UirtEmulator::Uir));
    m_api.close(handle);
}

void TestUUIRTDrv::unplugStopsReceiving()
{
    std::unique_ptr<UirtEmulator> emulator(new UirtEmulator);
    HUUHANDLE handle = openOn(*emulator);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    Received received;
    m_api.setReceive(handle, onReceive, &received);
    QVERIFY(emulator->sendCode(bytes({ 9, 9, 9, 9, 9, 9 })));
    QTRY_COMPARE(received.take().size(), 1);
    emulator->unplug();
    // Transmissions fail at once instead of waiting for an answer.
    char code[] = "R38000 500 500";
    QTRY_COMPARE(m_api.transmit(handle, code, 0, 0, 0, nullptr, nullptr, nullptr), 0);
    QCOMPARE(received.take().size(), 1);
    m_api.close(handle);
}

QTEST_MAIN(TestUUIRTDrv)
#include "tst_uuirtdrv.moc"
