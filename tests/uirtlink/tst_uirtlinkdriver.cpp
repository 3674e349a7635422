#include "uirtemulator.h"
#include "uirtlinkdefaults.h"
#include "uirtlinkdriver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QtTest>

namespace
{

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

QString libraryPath()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/../libuuirtdrv.so");
}

// Debug lines of every thread, while it lives.
class MessageLog
{
public:
    MessageLog()
    {
        s_log = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_log = nullptr;
    }
    QStringList lines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (s_log && type == QtDebugMsg) {
            QMutexLocker lock(&s_log->m_mutex);
            s_log->m_lines << text;
        }
    }
    static MessageLog* s_log;
    QtMessageHandler m_previous;
    QMutex m_mutex;
    QStringList m_lines;
};

MessageLog* MessageLog::s_log = nullptr;

} // namespace

class TestUirtlinkDriver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void missingLibrary();
    void noDevice();
    void unreachableToldOncePerChange_data();
    void unreachableToldOncePerChange();
    void openAndAlreadyOpen();
    void formats_data();
    void formats();
    void failedTransmit_data();
    void failedTransmit();
    void sendWhileClosed();
    void learn();
    void abortThenReconnect();
    void destructionDuringLearn();
};

void TestUirtlinkDriver::initTestCase()
{
    qputenv("ZANDOR_UIRT_TIMEOUT_MS", "300");
    qputenv("ZANDOR_UIRT_LEARN_TIMEOUT_MS", "400");
    UirtlinkDefaults::instance().retryIntervalMs = 50;
}

void TestUirtlinkDriver::init()
{
    UirtlinkDefaults::instance().libraryPath = libraryPath();
}

void TestUirtlinkDriver::missingLibrary()
{
    UirtlinkDefaults::instance().libraryPath = QStringLiteral("/nonexistent/libuuirtdrv.so");
    UirtlinkDriver driver;
    QSignalSpy available(&driver, &UirtlinkDriver::isAvailableChanged);
    QTest::ignoreMessage(
        QtDebugMsg, "UirtlinkDriver::init / could not load usb-uirt driver. Make sure it is installed.");
    driver.start();
    QVERIFY(!driver.isAvailable());
    QVERIFY(driver.isRetrying());
    // A retry tries again and stays quiet, about availability and in the log: the failure is
    // the same as before.
    {
        MessageLog log;
        driver.retryToConnect();
        driver.retryToConnect();
        QVERIFY(driver.isRetrying());
        QCOMPARE(available.count(), 0);
        QCOMPARE(log.lines().filter(QStringLiteral("UirtlinkDriver::init")), QStringList());
    }
    driver.stop();
    QVERIFY(!driver.isRetrying());
}

void TestUirtlinkDriver::noDevice()
{
    qputenv("ZANDOR_UIRT_PORT", "/dev/does-not-exist-uirt");
    UirtlinkDriver driver;
    QSignalSpy available(&driver, &UirtlinkDriver::isAvailableChanged);
    QTest::ignoreMessage(QtDebugMsg,
        "UirtlinkDriver::init / UUIRTOpen returned 0: its port cannot be opened (No such file or "
        "directory).");
    QVERIFY(!driver.open());
    QVERIFY(!driver.isAvailable());
    // The library was unloaded again: one availability report per attempt.
    QCOMPARE(available.count(), 1);

    // Retrying finds the transceiver once it is there; the failure it repeats meanwhile is not
    // logged again, by the driver nor by the library.
    UirtEmulator emulator;
    {
        MessageLog log;
        driver.start();
        QVERIFY(driver.isRetrying());
        driver.retryToConnect();
        QCOMPARE(log.lines().filter(QStringLiteral("UUIRTOpen")), QStringList());
    }
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    QTRY_VERIFY(driver.isAvailable());
    QVERIFY(!driver.isRetrying());
    driver.stop();
    QVERIFY(!driver.isAvailable());
    // After a success, a failure is news again.
    qputenv("ZANDOR_UIRT_PORT", "/dev/does-not-exist-uirt");
    QTest::ignoreMessage(QtDebugMsg,
        "UirtlinkDriver::init / UUIRTOpen returned 0: its port cannot be opened (No such file or "
        "directory).");
    QVERIFY(!driver.open());
}

void TestUirtlinkDriver::unreachableToldOncePerChange_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("text");
    QTest::newRow("no driver library")
        << QStringLiteral("library")
        << QStringLiteral("UirtlinkDriver::init / could not load usb-uirt driver. "
                          "Make sure it is installed.");
    QTest::newRow("port cannot be opened")
        << QStringLiteral("port")
        << QStringLiteral("UirtlinkDriver::init / UUIRTOpen returned 0: its port cannot be opened (No such "
                          "file or directory).");
    QTest::newRow("no answer") << QStringLiteral("silent")
                               << QStringLiteral(
                                      "UirtlinkDriver::init / UUIRTOpen returned 0: no answer from the "
                                      "USB-UIRT.");
}

void TestUirtlinkDriver::unreachableToldOncePerChange()
{
    QFETCH(QString, situation);
    QFETCH(QString, text);
    UirtEmulator emulator;
    if (situation == QLatin1String("library"))
        UirtlinkDefaults::instance().libraryPath = QStringLiteral("/nonexistent/libuuirtdrv.so");
    qputenv("ZANDOR_UIRT_PORT",
        situation == QLatin1String("port") ? QByteArray("/dev/does-not-exist-uirt")
                                           : emulator.portName().toLocal8Bit());
    emulator.setSilent(situation == QLatin1String("silent"));
    UirtlinkDriver driver;
    QSignalSpy reach(&driver, &UirtlinkDriver::reachChanged);
    MessageLog log;
    driver.start();
    driver.retryToConnect();
    driver.retryToConnect();
    QVERIFY(driver.isFailing());
    QVERIFY(driver.isRetrying());
    QCOMPARE(reach.count(), 1);
    QCOMPARE(reach.at(0).at(0).toBool(), false);
    QCOMPARE(reach.at(0).at(1).toString(), text);
    QCOMPARE(log.lines().filter(QStringLiteral("UirtlinkDriver::init")), QStringList { text });

    // Back: told once; a later failure is news again.
    UirtlinkDefaults::instance().libraryPath = libraryPath();
    emulator.setSilent(false);
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    QTRY_VERIFY(driver.isAvailable());
    QVERIFY(!driver.isFailing());
    QCOMPARE(reach.count(), 2);
    QCOMPARE(reach.at(1).at(0).toBool(), true);
    driver.stop();
    QVERIFY(!driver.isFailing());
    QCOMPARE(reach.count(), 2);
}

void TestUirtlinkDriver::openAndAlreadyOpen()
{
    UirtEmulator emulator;
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    UirtlinkDriver driver;
    QSignalSpy available(&driver, &UirtlinkDriver::isAvailableChanged);
    QVERIFY(driver.open());
    QVERIFY(driver.isAvailable());
    QCOMPARE(available.count(), 1);
    QCOMPARE(emulator.takeCommands().size(), 2);
    QTest::ignoreMessage(QtDebugMsg, "UirtlinkDriver::init / already open.");
    QVERIFY(driver.open());
    QCOMPARE(available.count(), 1);
    QVERIFY(emulator.takeCommands().isEmpty());

    // Received codes arrive as the library's texts.
    QSignalSpy received(&driver, &UirtlinkDriver::receive);
    QVERIFY(emulator.sendCode(bytes({ 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC })));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("123456789ABC"));
}

void TestUirtlinkDriver::formats_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("pronto") << "0000 006D 0001 0000 0016 0016"
                            << bytes({ 0x36, 6, 0x42, 0x01, 0x80, 0x91, 0x80, 0x91, 0x5F });
    QTest::newRow("raw") << "R40000 1000 500" << bytes({ 0x36, 5, 0x3F, 0x01, 0x80, 0xFA, 0x7D, 0x8E });
    QTest::newRow("zone and raw") << "Z1R40000 1000 500"
                                  << bytes({ 0x36, 5, 0x3F, 0x41, 0x80, 0xFA, 0x7D, 0x4E });
}

void TestUirtlinkDriver::formats()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, sent);
    UirtEmulator emulator;
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    UirtlinkDriver driver;
    QVERIFY(driver.open());
    emulator.takeCommands();
    QSignalSpy done(&driver, &UirtlinkDriver::sendDone);
    driver.send(code, 1);
    QVERIFY(done.wait());
    QCOMPARE(emulator.takeCommands(), QList<QByteArray> { sent });
}

void TestUirtlinkDriver::failedTransmit_data()
{
    QTest::addColumn<int>("repeats");
    QTest::addColumn<bool>("error");
    QTest::newRow("0 repeats: done") << 0 << false;
    QTest::newRow("3 repeats: error and reconnect") << 3 << true;
}

void TestUirtlinkDriver::failedTransmit()
{
    QFETCH(int, repeats);
    QFETCH(bool, error);
    UirtEmulator emulator;
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    UirtlinkDriver driver;
    QVERIFY(driver.open());
    emulator.setTransmitStatus(0x82);
    QSignalSpy done(&driver, &UirtlinkDriver::sendDone);
    QSignalSpy available(&driver, &UirtlinkDriver::isAvailableChanged);
    if (error)
        QTest::ignoreMessage(QtDebugMsg, "UirtlinkDriver::error / closing, retrying...");
    driver.send(QStringLiteral("R38000 500 500"), repeats);
    if (!error) {
        QVERIFY(done.wait());
        QVERIFY(driver.isAvailable());
        return;
    }
    QTRY_VERIFY(!driver.isAvailable());
    QVERIFY(driver.isRetrying());
    QCOMPARE(done.count(), 0);
    // Reconnected by the retry timer.
    QTRY_VERIFY(driver.isAvailable());
    QCOMPARE(available.count(), 2);
}

void TestUirtlinkDriver::sendWhileClosed()
{
    UirtlinkDriver driver;
    QSignalSpy done(&driver, &UirtlinkDriver::sendDone);
    QSignalSpy learned(&driver, &UirtlinkDriver::learnDone);
    MessageLog log;
    driver.send(QStringLiteral("R38000 500 500"), 1);
    driver.startLearning();
    driver.send(QString(1100, QLatin1Char('0')), 0);
    // All three went through the worker (their lines came) and reported nothing.
    QTRY_COMPARE(log.lines(),
        (QStringList { "Uirtlink::send / cannot send, driver not open.",
            "Uirtlink::learn / cannot learn, driver not open",
            "Uirtlink::send / code too long, not sent." }));
    QCOMPARE(done.count(), 0);
    QCOMPARE(learned.count(), 0);
    QVERIFY(!driver.isRetrying());
}

void TestUirtlinkDriver::learn()
{
    UirtEmulator emulator;
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    UirtlinkDriver driver;
    QVERIFY(driver.open());
    emulator.setLearnTrain(38000, { 9000, 4500, 560, 560, 560, 1690, 560 });
    QSignalSpy progress(&driver, &UirtlinkDriver::learn);
    QSignalSpy learned(&driver, &UirtlinkDriver::learnDone);
    driver.startLearning();
    QVERIFY(learned.wait());
    const QString ccf = learned.at(0).at(0).toString();
    QVERIFY2(ccf.startsWith(QStringLiteral("0000 006D 0004 0000 ")), qPrintable(ccf));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toUInt(), 100u);
    QVERIFY(driver.isAvailable());
}

void TestUirtlinkDriver::abortThenReconnect()
{
    UirtEmulator emulator;
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    UirtlinkDriver driver;
    QVERIFY(driver.open());
    QSignalSpy learned(&driver, &UirtlinkDriver::learnDone);
    QSignalSpy available(&driver, &UirtlinkDriver::isAvailableChanged);
    driver.startLearning();
    QTRY_COMPARE(int(emulator.mode()), int(UirtEmulator::Raw));
    QTest::ignoreMessage(QtDebugMsg, "UirtlinkDriver::error / closing, retrying...");
    driver.abortLearning();
    QVERIFY(learned.wait());
    QCOMPARE(learned.at(0).at(0).toString(), QString());
    // The empty result counts as a failure: closed, then opened again by the retry.
    QTRY_VERIFY(available.count() >= 2 && driver.isAvailable());
}

void TestUirtlinkDriver::destructionDuringLearn()
{
    UirtEmulator emulator;
    qputenv("ZANDOR_UIRT_PORT", emulator.portName().toLocal8Bit());
    auto driver = new UirtlinkDriver;
    QVERIFY(driver->open());
    driver->startLearning();
    QTRY_COMPARE(int(emulator.mode()), int(UirtEmulator::Raw));
    // Waits for the library to give up the learn (its time-out is short here), then closes.
    delete driver;
    // The shared port was given back whole: a new driver opens it and receives again.
    UirtlinkDriver again;
    QVERIFY(again.open());
    QTRY_COMPARE(int(emulator.mode()), int(UirtEmulator::Uir));
}

QTEST_MAIN(TestUirtlinkDriver)
#include "tst_uirtlinkdriver.moc"
