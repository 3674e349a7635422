#include "IMCommands/insteonstandardreceived.h"
#include "heldport.h"
#include "linkmodemtimings.h"
#include "plmfixture.h"
#include "profilebridge.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTemporaryDir>

namespace
{
const QByteArray Dev = QByteArray::fromHex("112233");
const QByteArray Other = QByteArray::fromHex("778899");

QByteArray state(qint64 version, qint64 count, const QList<InsteonDevicePtr>& devices)
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << version << count;
    for (const InsteonDevicePtr& device : devices)
        *stream << *device;
    return bytes;
}

InsteonDevicePtr storedDevice(const InsteonAddress& address)
{
    auto device = InsteonDevicePtr::create(address);
    device->setCategory(0x02, 0x1A);
    device->setEngine(2);
    auto record = AllLinkRecordPtr::create();
    record->fromByteArray(QByteArray::fromHex("a2014455660000ff"), 0);
    device->allLinks().append(record);
    return device;
}

// Bytes the controller has read from its line so far, summed from its frame trace (which the
// test turns on): a test that cuts an answer into pieces delivers the next piece only after
// the controller has read the one before, so that the pieces stay apart.
int bytesRead()
{
    const QString prefix = QStringLiteral("PLM::onDataAvailable /");
    int total = 0;
    for (const QString& line : DebugLines::lines()) {
        if (line.startsWith(prefix))
            total += line.mid(prefix.size()).trimmed().size() / 2;
    }
    return total;
}

struct FrameTrace {
    FrameTrace() { QLoggingCategory::setFilterRules(QStringLiteral("zandor.linkmodem.frames.debug=true")); }
    ~FrameTrace() { QLoggingCategory::setFilterRules(QString()); }
};

int errorRows(const ZandorTest::BackEndHost& host, IZandor6::LogLevel level = IZandor6::Error)
{
    int rows = 0;
    for (const ZandorTest::LogEntry& entry : host.logs())
        rows += entry.level == level ? 1 : 0;
    return rows;
}

QList<qint32> kinds(const QSignalSpy& spy)
{
    QList<qint32> found;
    for (const QList<QVariant>& call : spy)
        found.append(messageKind(call.at(1).toByteArray()));
    return found;
}
}

class tst_PLM : public QObject
{
    Q_OBJECT
private slots:
    void init() { useTestTimings(); }
    void cleanupTestCase() { LinkmodemTimings::reset(); }

    void serialStartupBuildsDevices()
    {
        SerialModem fixture;
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, Dev) << ModemEmulator::record(0xA2, 1, Dev)
                                << ModemEmulator::record(0xE2, 0, fixture.modem.modemAddress);
        QSignalSpy connected(&fixture.plm, &PLM::isConnectedChanged);
        QVERIFY(fixture.start());
        QCOMPARE(connected.count(), 1);
        QVERIFY(fixture.plm.isConnected());
        QCOMPARE(fixture.plm.address().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(int(fixture.plm.firmware()), 0x9B);
        QCOMPARE(fixture.plm.allLinks().size(), 3);
        QCOMPARE(fixture.plm.devices().size(), 1);
        QCOMPARE(fixture.plm.devices().first()->addressText(), QStringLiteral("11.22.33"));
        QCOMPARE(fixture.plm.devices().first()->engine(), -1);
        QCOMPARE(fixture.modem.frames.first(), hexBytes("0260"));
        QCOMPARE(fixture.modem.frames.at(1), hexBytes("0269"));
    }

    // The controller names the modem through the profile bridge and starts a minder for each
    // device of its table: the linked dimmer is identified and named, the silent one fails.
    void profileBridgeAtStartup()
    {
        LinkmodemTimings::current().minderRetryMs = 10;
        LinkmodemTimings::current().minderTries = 2;
        LinkmodemTimings::current().deviceReplyMs = 200;
        ProfileBridge bridge;
        SerialModem fixture(QByteArray(), &bridge.host, bridge.intelligence.data());
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, Dev)
                                << ModemEmulator::record(0xE2, 1, Other);
        fixture.modem.addDevice(Dev).cat = 0x01;
        fixture.modem.replyDelayMs = 1;
        QSignalSpy initialised(&fixture.plm, &PLM::nodeInitialized);
        QSignalSpy failed(&fixture.plm, &PLM::nodeFailed);
        QVERIFY(fixture.start());
        QCOMPARE(fixture.plm.hardwareName(), QStringLiteral("Modem 3"));
        QTRY_COMPARE(initialised.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        InsteonDevicePtr dimmer = fixture.plm.device(InsteonAddress(0x11, 0x22, 0x33));
        QVERIFY(dimmer->isInitialized());
        QCOMPARE(dimmer->name(), QStringLiteral("Modem 1"));
        QVERIFY(!fixture.plm.device(InsteonAddress(0x77, 0x88, 0x99))->isInitialized());
        QStringList asked;
        for (const QByteArray& frame : fixture.modem.framesWithCode(0x62)) {
            if (uchar(frame.at(6)) == 0x0D)
                asked << QString::fromLatin1(frame.mid(2, 3).toHex());
        }
        QVERIFY2(asked.contains(QStringLiteral("112233")) && asked.contains(QStringLiteral("778899")),
            qPrintable(asked.join(QLatin1Char(' '))));
        LinkmodemTimings::reset();
    }

    void stateChangesReachTheOwner()
    {
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        QSignalSpy values(&plm, &PLM::setControlValueSignal);
        QSignalSpy statuses(&plm, &PLM::setDeviceStatusSignal);
        IInsteonStateChange* change = &plm;
        change->setControlValue(5, 7, QStringLiteral("on"), QStringLiteral("Hardware"));
        change->setDeviceStatus(5, Nortavex::Device::OK);
        QCOMPARE(values.count(), 1);
        QCOMPARE(values.first().at(0).toULongLong(), quint64(5));
        QCOMPARE(values.first().at(1).toULongLong(), quint64(7));
        QCOMPARE(values.first().at(2).toString(), QStringLiteral("on"));
        QCOMPARE(values.first().at(3).toString(), QStringLiteral("Hardware"));
        QCOMPARE(statuses.count(), 1);
        QCOMPARE(statuses.first().at(1).toInt(), int(Nortavex::Device::OK));
    }

    void unlinkedDeviceIsDropped()
    {
        SerialModem fixture;
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, Dev)
                                << ModemEmulator::record(0xE2, 1, Other);
        QVERIFY(fixture.start());
        QCOMPARE(fixture.plm.devices().size(), 2);
        InsteonDevicePtr kept = fixture.plm.device(InsteonAddress(0x11, 0x22, 0x33));
        kept->incrementReceiveCount();
        kept->allLinks().append(AllLinkRecordPtr::create());

        fixture.modem.linkTable.removeLast();
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        QTest::ignoreMessage(QtDebugMsg, "PLM::Initialize / removing device at address:  \"77.88.99\"");
        // The modem reports the link deleted (link code FF): the evidence that takes the device.
        fixture.modem.write(hexBytes("0253ff01778899012041"));
        QVERIFY(ready.wait(5000));
        QCOMPARE(fixture.plm.devices().size(), 1);
        QCOMPARE(fixture.plm.devices().first(), kept);
        QCOMPARE(kept->receiveCount(), qint64(1));
        QCOMPARE(kept->allLinks().size(), 1);
    }

    // Reads that never agree (the modem busy at a new place each time, its bounds passed): the
    // table counts as not read whole, so no stored device is dropped, and the log says so.
    void tableNotReadWholeKeepsDevices()
    {
        useGenerousReplyTimes();
        LinkmodemTimings::current().walkEndConfirms = 0;
        LinkmodemTimings::current().walkEndConfirmsLosingDevice = 0;
        LinkmodemTimings::current().tableReadsMax = 2;
        const QList<QByteArray> addresses { Dev, Other, hexBytes("aabbcc"), hexBytes("ddeeff") };
        QList<InsteonDevicePtr> stored;
        for (const QByteArray& address : addresses)
            stored << storedDevice(
                InsteonAddress(uchar(address.at(0)), uchar(address.at(1)), uchar(address.at(2))));
        ZandorTest::BackEndHost host;
        SerialModem fixture(state(260, stored.size(), stored), &host, nullptr);
        for (const QByteArray& address : addresses)
            fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, address);
        fixture.modem.busyGetFirst(1); // first read: "empty"
        fixture.modem.busyGetNextAt(0); // second read: one record
        QVERIFY(fixture.start());
        QVERIFY(!fixture.plm.isLinkTableWhole());
        QCOMPARE(fixture.plm.devices().size(), 4);
        QCOMPARE(fixture.plm.allLinks().size(), 1);
        int notWhole = 0;
        for (const ZandorTest::LogEntry& entry : host.logs()) {
            QVERIFY2(!entry.message.contains(QLatin1String("removing device")), qPrintable(entry.message));
            notWhole += entry.message.contains(QLatin1String("could not be read whole")) ? 1 : 0;
        }
        QCOMPARE(notWhole, 1);
        // The next read that agrees with itself brings the table back whole.
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        fixture.plm.initialize(1);
        QVERIFY(ready.wait(5000));
        QVERIFY(fixture.plm.isLinkTableWhole());
        QCOMPARE(fixture.plm.allLinks().size(), 4);
        QCOMPARE(fixture.plm.devices().size(), 4);
    }

    void storedDevicesReappear()
    {
        const QByteArray saved = state(260, 2,
            { storedDevice(InsteonAddress(0x11, 0x22, 0x33)),
                storedDevice(InsteonAddress(0x77, 0x88, 0x99)) });
        SerialModem fixture(saved);
        QCOMPARE(fixture.plm.savedDevices().size(), 2);
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, Dev)
                                << ModemEmulator::record(0xE2, 1, QByteArray::fromHex("abcdef"));
        QVERIFY(fixture.start());
        // A stored device the read does not list is kept: a read is no evidence of an unlink.
        QCOMPARE(fixture.plm.devices().size(), 3);
        InsteonDevicePtr restored = fixture.plm.device(InsteonAddress(0x11, 0x22, 0x33));
        QCOMPARE(int(restored->deviceCat()), 0x02);
        QCOMPARE(restored->engine(), 2);
        QCOMPARE(restored->allLinks().size(), 1);
        QCOMPARE(fixture.plm.device(InsteonAddress(0xAB, 0xCD, 0xEF))->engine(), -1);
        QCOMPARE(fixture.plm.device(InsteonAddress(0x77, 0x88, 0x99))->engine(), 2);
        QVERIFY(!fixture.plm.isLinkTableWhole());
        QVERIFY(fixture.plm.savedDevices().isEmpty());
    }

    void storedStateReading_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<int>("devices");
        const auto a = storedDevice(InsteonAddress(1, 2, 3));
        const auto b = storedDevice(InsteonAddress(4, 5, 6));
        QTest::newRow("two") << state(260, 2, { a, b }) << 2;
        QTest::newRow("announces three, holds two") << state(260, 3, { a, b }) << 2;
        QTest::newRow("negative count") << state(260, -1, { a }) << 0;
        QTest::newRow("version 259") << state(259, 1, { a }) << 0;
        QTest::newRow("version 261") << state(261, 1, { a }) << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void storedStateReading()
    {
        QFETCH(QByteArray, saved);
        PLM plm(nullptr, nullptr, saved, 1);
        QTEST(plm.savedDevices().size(), "devices");
    }

    void stateIsDebouncedAndSaved()
    {
        PLM plm(nullptr, nullptr, QByteArray(), 0x100000002ULL);
        QSignalSpy messages(&plm, &PLM::transmitPlmMessage);
        QSignalSpy saved(&plm, &PLM::saveState);
        plm.transmitState();
        QTest::qWait(30);
        plm.transmitState();
        plm.receivePlmMessage(hexBytes("00000002")); // a state request is a trigger too
        QVERIFY(saved.wait(2000));
        QTest::qWait(LinkmodemTimings::current().stateDebounceMs + 50);
        QCOMPARE(kinds(messages).count(PLM::MSG_STATE), 1);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(messages.first().first().toULongLong(), 0x100000002ULL);
        QCOMPARE(saved.first().first().toByteArray().toHex(), QByteArray("00000000000001040000000000000000"));
    }

    void statisticsWithoutConnection()
    {
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        QSignalSpy messages(&plm, &PLM::transmitPlmMessage);
        QVERIFY(messages.wait(2000));
        QCOMPARE(messages.first().at(1).toByteArray().toHex(), QByteArray("0000000e00000000"));
        QVERIFY(messages.wait(2000));
    }

    void updateUnknownDeviceAnswersStatus()
    {
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        QSignalSpy messages(&plm, &PLM::transmitPlmMessage);
        QByteArray request;
        *Nortavex::makeStream(request, QIODevice::WriteOnly)
            << qint32(PLM::MSG_UPDATE_ALDBS) << InsteonDevice(InsteonAddress(0x11, 0x22, 0x33));
        plm.receivePlmMessage(request);
        QCOMPARE(messages.count(), 1);
        QByteArray answer = messages.first().at(1).toByteArray();
        qint32 kind = 0, id = 0;
        QString text;
        *Nortavex::makeStream(answer, QIODevice::ReadOnly) >> kind >> id >> text;
        QCOMPARE(kind, qint32(PLM::MSG_STATUS));
        QCOMPARE(id, qint32(PLM::STATUS_FAILURE));
        QCOMPARE(text, QStringLiteral("Could not find device 11.22.33."));
    }

    void crc()
    {
        quint16 crc = 0;
        for (char c : QByteArray("abc"))
            crc = PLM::crc16_ibm(crc, quint8(c));
        QCOMPARE(crc, quint16(0xA9BB));
    }

    void frameInThreeChunks()
    {
        SerialModem fixture;
        QVERIFY(fixture.start());
        QSignalSpy commands(&fixture.plm, &PLM::receiveCommand);
        fixture.modem.write(hexBytes("0250aabb"));
        QTest::qWait(30);
        fixture.modem.write(hexBytes("cc445566"));
        QTest::qWait(30);
        QCOMPARE(commands.count(), 0);
        fixture.modem.write(hexBytes("0b1100"));
        QTRY_COMPARE(commands.count(), 1);
        QTest::qWait(30);
        QCOMPARE(commands.count(), 1);
    }

    void initTwiceConnectsOnce()
    {
        SerialModem fixture;
        QVERIFY(fixture.start());
        QVERIFY(fixture.start());
        QSignalSpy commands(&fixture.plm, &PLM::commandReceived);
        fixture.modem.sendStandard(hexBytes("aabbcc"), 0x0B, 0x11, 0x00);
        QTRY_COMPARE(commands.count(), 1);
        QTest::qWait(50);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(fixture.modem.framesWithCode(0x60).size(), 2);
    }

    // Attempts on a port that stays missing thin out: each wait twice the one before, up to a
    // ceiling. Checked from below, which load cannot break.
    void missingSerialPortRetriesBackedOff()
    {
        LinkmodemTimings::current().reopenMaxMs = 1000;
        DebugLines debug;
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        plm.setPortname(QStringLiteral("/dev/does-not-exist-linkmodem"));
        QElapsedTimer clock;
        clock.start();
        plm.init();
        const int interval = LinkmodemTimings::current().reopenAfterOpenFailureMs;
        QTRY_VERIFY_WITH_TIMEOUT(debug.count(QStringLiteral("PLM::init / trying")) >= 4, 30000);
        // 250 + 500 + 1000 before the fourth attempt (Qt's coarse timers may fire 5 % early).
        QVERIFY2(clock.elapsed() >= interval * 7 * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(debug.count(QStringLiteral("PLM::init / failed to open comport")) >= 4);
        QTRY_VERIFY_WITH_TIMEOUT(debug.count(QStringLiteral("PLM::init / trying")) >= 5, 30000);
        // The ceiling holds the fifth wait at 1000 ms.
        QVERIFY2(
            clock.elapsed() >= (interval * 7 + 1000) * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        plm.stop();
        debug.clear();
        QTest::qWait(interval * 2);
        QCOMPARE(debug.count(QStringLiteral("PLM::init / trying")), 0);
    }

    // The device behind the port goes away: one loss report, then a single chain of attempts.
    void lostSerialDeviceReopensOnce()
    {
        LinkmodemTimings::current().reopenAfterLossMs = 500;
        DebugLines debug;
        auto* peer = new PtyPeer;
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        ModemEmulator modem;
        modem.attach(peer);
        plm.setPortname(peer->slaveName());
        QSignalSpy ready(&plm, &PLM::initialized);
        QSignalSpy connected(&plm, &PLM::isConnectedChanged);
        plm.init();
        QVERIFY(ready.wait(5000));
        debug.clear();
        delete peer;
        QTRY_COMPARE(connected.count(), 2);
        QCOMPARE(connected.last().first().toBool(), false);
        QVERIFY(!plm.isConnected());
        // The freed terminal's name may go to another test at once: retry on a name that stays
        // missing instead.
        plm.setPortname(QStringLiteral("/dev/does-not-exist-linkmodem"));
        // Waits for the attempts instead of counting them after a fixed time, which a busy machine
        // stretches; the pace is checked from below, which load cannot break.
        const int interval = LinkmodemTimings::current().reopenAfterOpenFailureMs;
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            debug.count(QStringLiteral("PLM::init / trying")) >= 3, 500 + interval * 3 + 30000);
        const int attempts = debug.count(QStringLiteral("PLM::init / trying"));
        QVERIFY2(attempts >= 3 && attempts <= 5, qPrintable(QString::number(attempts)));
        QVERIFY2(clock.elapsed() >= interval * 3 / 2, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(connected.count(), 2);
    }

    void tcpStartupAndReconnect()
    {
        ModemEmulator modem;
        QVERIFY(modem.listen());
        modem.linkTable << ModemEmulator::record(0xE2, 1, Dev);
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        plm.setPortname(QStringLiteral("tcp://127.0.0.1:%1").arg(modem.port()));
        QSignalSpy ready(&plm, &PLM::initialized);
        QSignalSpy connected(&plm, &PLM::isConnectedChanged);
        plm.init();
        QVERIFY(ready.wait(5000));
        QVERIFY(ready.first().first().toBool());
        QCOMPARE(plm.devices().size(), 1);
        QCOMPARE(modem.connections(), 1);

        modem.dropLine();
        QTRY_VERIFY(connected.count() >= 2 && !connected.at(1).first().toBool());
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(modem.connections(), 2);
        QVERIFY(plm.isConnected());
        QCOMPARE(plm.devices().size(), 1);
        QTest::qWait(300);
        QCOMPARE(modem.connections(), 2);
    }

    // A modem that lost its line (and its power) while linking is not linking when it is back:
    // the state the front ends get says so, and linking can be started again.
    void linkingEndsWithTheLine()
    {
        ModemEmulator modem;
        QVERIFY(modem.listen());
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        plm.setPortname(QStringLiteral("tcp://127.0.0.1:%1").arg(modem.port()));
        QSignalSpy ready(&plm, &PLM::initialized);
        plm.init();
        QVERIFY(ready.wait(5000));
        bool started = false;
        plm.startAllLink(1, 0, [&started](bool ok) { started = ok; });
        QTRY_VERIFY(started);
        QVERIFY(plm.isAllLinking());
        QSignalSpy messages(&plm, &PLM::transmitPlmMessage);
        modem.dropLine();
        modem.linking = false;
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, 10000);
        QVERIFY(!plm.isAllLinking());
        // The last state pushed shows it not linking (kind, port name, connected, linking).
        QTRY_VERIFY_WITH_TIMEOUT(
            !messages.isEmpty() && messageKind(messages.last().at(1).toByteArray()) == PLM::MSG_STATE, 5000);
        QByteArray state = messages.last().at(1).toByteArray();
        auto stream = Nortavex::makeStream(state, QIODevice::ReadOnly);
        qint32 kind = -1;
        QString port;
        bool connected = false, linking = true;
        *stream >> kind >> port >> connected >> linking;
        QVERIFY(connected);
        QVERIFY(!linking);
        started = false;
        plm.startAllLink(1, 0, [&started](bool ok) { started = ok; });
        QTRY_VERIFY(started);
    }

    // Linking completed at the device is said to the modem dialogs, not only its start.
    void linkingCompletedIsSaid()
    {
        SerialModem fixture;
        fixture.modem.addDevice(hexBytes("0a0b0c"));
        QVERIFY(fixture.start());
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        bool started = false;
        fixture.plm.startAllLink(1, 2, [&started](bool ok) { started = ok; });
        QTRY_VERIFY(started);
        QVERIFY(fixture.modem.pressSetButton(hexBytes("0a0b0c")));
        const auto said = [&messages]() {
            for (const QList<QVariant>& call : messages) {
                QByteArray message = call.at(1).toByteArray();
                auto stream = Nortavex::makeStream(message, QIODevice::ReadOnly);
                qint32 kind = -1, id = -1;
                QString text;
                *stream >> kind >> id >> text;
                if (kind == PLM::MSG_STATUS && id == PLM::STATUS_SUCCESS
                    && text.contains(QStringLiteral("Linking completed with device 0A.0B.0C in group 2")))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(said(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.plm.device(InsteonAddress(0x0A, 0x0B, 0x0C)) != nullptr, 5000);
    }

    // A controller that was stopped and started again reconnects after a loss as before.
    void restartedControllerReconnects()
    {
        ModemEmulator modem;
        QVERIFY(modem.listen());
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        plm.setPortname(QStringLiteral("tcp://127.0.0.1:%1").arg(modem.port()));
        QSignalSpy ready(&plm, &PLM::initialized);
        plm.init();
        QVERIFY(ready.wait(5000));
        plm.stop();
        QVERIFY(!plm.isConnected());
        QTest::qWait(300);
        QCOMPARE(modem.connections(), 1);
        plm.init();
        QVERIFY(ready.wait(5000));
        QCOMPARE(modem.connections(), 2);
        modem.dropLine();
        QVERIFY(ready.wait(5000));
        QCOMPARE(modem.connections(), 3);
    }

    void refusedTcpRetries()
    {
        // Held, never listened on: every attempt is refused.
        ZandorTest::HeldTcpPort held;
        const quint16 port = held.port();
        QVERIFY(port != 0);
        DebugLines debug;
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        plm.setPortname(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
        plm.init();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(debug.count(QStringLiteral("PLM::init / trying")) >= 3, 30000);
        // One chain of attempts, each wait twice the one before (100, 200, then 400 ms): the
        // error and the close that a refusal brings never start a second chain.
        const int interval = LinkmodemTimings::current().reopenAfterLossMs;
        QVERIFY2(clock.elapsed() >= interval * 3 * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        const int attempts = debug.count(QStringLiteral("PLM::init / trying"));
        QTest::qWait(interval * 2);
        QVERIFY2(debug.count(QStringLiteral("PLM::init / trying")) <= attempts + 1,
            qPrintable(DebugLines::lines().join(QLatin1Char('\n'))));
        plm.stop();
    }

    void defaultTcpPort()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, PLM::DefaultTcpPort))
            QSKIP("port 9761 is taken on this machine");
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        plm.setPortname(QStringLiteral("tcp://127.0.0.1"));
        plm.init();
        QVERIFY(server.waitForNewConnection(3000));
        QCOMPARE(server.nextPendingConnection()->peerAddress(), QHostAddress(QHostAddress::LocalHost));
        plm.stop();
    }

    // A modem that does not answer its info query is asked again on the same line, after a
    // pause: the line stays open.
    void noAnswerAsksAgainOnTheSameLine()
    {
        SerialModem fixture;
        fixture.modem.silenceNext(3);
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        QSignalSpy connected(&fixture.plm, &PLM::isConnectedChanged);
        fixture.plm.init();
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.first().first().toBool(), false);
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(ready.last().first().toBool(), true);
        QCOMPARE(fixture.modem.framesWithCode(0x60).size(), 4);
        QCOMPARE(connected.count(), 1);
        QVERIFY(fixture.plm.isConnected());
    }

    // A refused info query (02 60 15 alone) carries no identity: once the line is quiet it is
    // taken as the refusal and the query is sent again, as the developer's guide says for a NAK;
    // the line is not closed, and the address is taken only from the accepted answer.
    void refusedInfoQueryIsAskedAgain()
    {
        SerialModem fixture;
        fixture.modem.refuseNext(1);
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        QSignalSpy connected(&fixture.plm, &PLM::isConnectedChanged);
        fixture.plm.init();
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.first().first().toBool(), false);
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(ready.last().first().toBool(), true);
        QCOMPARE(fixture.modem.framesWithCode(0x60).size(), 2);
        QCOMPARE(fixture.plm.address().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(connected.count(), 1);
    }

    // A modem whose own address begins with 15 answers Get IM Info with 02 60 15 ..., the same
    // start as the refusal. Delivered in one piece and cut in two at every byte, the answer is
    // read as the modem's identity at the first query.
    void modemAddressBeginningWith15_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("split");
        for (const char* address : { "152233", "150233" }) {
            for (int split = 0; split < 9; ++split) {
                QTest::addRow("%s.%s.%s, %s %d", QByteArray(address).left(2).constData(),
                    QByteArray(address).mid(2, 2).constData(), QByteArray(address).mid(4).constData(),
                    split == 0 ? "one piece" : "cut after byte", split)
                    << QByteArray::fromHex(address) << split;
            }
        }
    }
    void modemAddressBeginningWith15()
    {
        QFETCH(QByteArray, address);
        QFETCH(int, split);
        // The pieces must not meet the quiet-line wait: only the bytes decide here.
        LinkmodemTimings::current().lineQuietMs = 30000;
        FrameTrace trace;
        DebugLines debug;
        SerialModem fixture;
        fixture.modem.modemAddress = address;
        fixture.modem.holdNextAnswer();
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        QSignalSpy connected(&fixture.plm, &PLM::isConnectedChanged);
        fixture.plm.init();
        QTRY_COMPARE(fixture.modem.frames.size(), 1);
        QCOMPARE(fixture.modem.frames.first(), hexBytes("0260"));
        const QByteArray answer = fixture.modem.takeHeld();
        QCOMPARE(answer, hexBytes("0260") + address + hexBytes("03159b06"));
        const QList<QByteArray> pieces = split == 0
            ? QList<QByteArray> { answer }
            : QList<QByteArray> { answer.left(split), answer.mid(split) };
        int written = 0;
        for (const QByteArray& piece : pieces) {
            fixture.modem.write(piece);
            written += piece.size();
            QTRY_VERIFY(bytesRead() >= written);
        }
        fixture.modem.releaseLine();
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.first().first().toBool(), true);
        QCOMPARE(fixture.plm.address().toString(),
            QString::fromLatin1(address.toHex().toUpper())
                .insert(4, QLatin1Char('.'))
                .insert(2, QLatin1Char('.')));
        QCOMPARE(int(fixture.plm.deviceCat()), 0x03);
        QCOMPARE(int(fixture.plm.firmware()), 0x9B);
        QCOMPARE(fixture.modem.framesWithCode(0x60).size(), 1);
        QCOMPARE(connected.count(), 1);
    }

    // A real refusal with a device message right behind it in the same read: the full answer's
    // shape (nine bytes ending in ACK) does not fit, so the refusal is known at once, the message
    // is still read, and the query is asked again.
    void refusalWithMessageBehind()
    {
        LinkmodemTimings::current().lineQuietMs = 30000;
        SerialModem fixture;
        fixture.modem.refuseNext(1);
        fixture.modem.holdNextAnswer();
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        QSignalSpy connected(&fixture.plm, &PLM::isConnectedChanged);
        QSignalSpy messages(&fixture.plm, &PLM::commandReceived);
        fixture.plm.init();
        QTRY_COMPARE(fixture.modem.frames.size(), 1);
        const QByteArray refusal = fixture.modem.takeHeld();
        QCOMPARE(refusal, hexBytes("026015"));
        fixture.modem.write(refusal + fixture.modem.standardMessage(hexBytes("aabbcc"), 0x0B, 0x11, 0x00));
        fixture.modem.releaseLine();
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(ready.first().first().toBool(), false);
        QCOMPARE(ready.last().first().toBool(), true);
        QCOMPARE(messages.count(), 1);
        const InsteonCommand message = messages.first().first().value<InsteonCommand>();
        QCOMPARE(message.fromAddress().toString(), QStringLiteral("AA.BB.CC"));
        QCOMPARE(int(message.command1()), 0x11);
        QCOMPARE(fixture.modem.framesWithCode(0x60).size(), 2);
        QCOMPARE(fixture.plm.address().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(connected.count(), 1);
    }

    // A port that cannot be opened: one error row in the host log and one error report however
    // often it is tried, attempts further and further apart; when a modem appears under that
    // name it is found and the recovery is reported once.
    void unopenablePortReportsOncePerChange()
    {
        LinkmodemTimings::current().reopenAfterOpenFailureMs = 100;
        LinkmodemTimings::current().reopenMaxMs = 400;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("modem"));
        DebugLines debug;
        ZandorTest::BackEndHost host;
        PLM plm(&host, nullptr, QByteArray(), 3);
        QSignalSpy errors(&plm, &PLM::hardwareErrorChanged);
        QSignalSpy ready(&plm, &PLM::initialized);
        plm.setPortname(name);
        QElapsedTimer clock;
        clock.start();
        plm.init();
        QTRY_VERIFY_WITH_TIMEOUT(debug.count(QStringLiteral("PLM::init / trying")) >= 5, 30000);
        // 100 + 200 + 400 + 400 at least, however slow the machine (coarse timers: 5 % early).
        QVERIFY2(clock.elapsed() >= 1100 * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(errorRows(host), 1);
        const ZandorTest::LogEntry row = host.logs().first();
        QVERIFY2(row.message.startsWith(
                     QStringLiteral("PLM::init / port ") + name + QStringLiteral(" cannot be opened")),
            qPrintable(row.message));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toBool(), true);

        PtyPeer peer;
        ModemEmulator modem;
        modem.attach(&peer);
        QVERIFY(QFile::link(peer.slaveName(), name));
        QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
        QCOMPARE(ready.first().first().toBool(), true);
        QCOMPARE(errorRows(host), 1);
        QCOMPARE(errorRows(host, IZandor6::Message), 1);
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.last().first().toBool(), false);
        plm.stop();
    }

    // A port with nothing answering behind it: one error row (no answer from the device) while
    // the query is asked again and again on the open line; the modem's first answer ends it.
    void silentModemReportsOncePerChange()
    {
        ZandorTest::BackEndHost host;
        PtyPeer peer;
        ModemEmulator modem;
        modem.attach(&peer);
        modem.silenceNext(1000);
        PLM plm(&host, nullptr, QByteArray(), 3);
        plm.setPortname(peer.slaveName());
        QSignalSpy errors(&plm, &PLM::hardwareErrorChanged);
        QSignalSpy ready(&plm, &PLM::initialized);
        QSignalSpy connected(&plm, &PLM::isConnectedChanged);
        plm.init();
        // Three rounds of three sends each.
        QTRY_VERIFY_WITH_TIMEOUT(modem.framesWithCode(0x60).size() >= 9, 30000);
        QCOMPARE(errorRows(host), 1);
        QVERIFY2(host.logs().first().message.startsWith(
                     QStringLiteral("PLM::initialize / no answer from the modem")),
            qPrintable(host.logs().first().message));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toBool(), true);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(plm.address().toString(), QStringLiteral("00.00.00"));

        modem.silenceNext(0);
        QTRY_VERIFY_WITH_TIMEOUT(ready.count() >= 1 && ready.last().first().toBool(), 30000);
        QCOMPARE(plm.address().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(errorRows(host), 1);
        QCOMPARE(errorRows(host, IZandor6::Message), 1);
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.last().first().toBool(), false);
        QCOMPARE(connected.count(), 1);
        plm.stop();
    }

    // The modem's framing (each message opens with 0x02 and has a fixed length per code) lets
    // the reader pick up again at the next 0x02 after the remnant of a cut message. The echo of
    // an ON glued behind such a remnant, or behind noise, is still read: the ON goes out once,
    // reaches the dimmer, and no row is written. `split` ends the first read that many bytes
    // into the echo.
    void echoBehindARemnant_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("split");
        QTest::newRow("half message glued to the echo") << hexBytes("0250112233") << 0;
        QTest::newRow("only a message's start before the echo") << hexBytes("0250") << 0;
        QTest::newRow("half extended message before the echo") << hexBytes("0251aabbcc445566") << 0;
        QTest::newRow("half message ending in 0x02") << hexBytes("02501102") << 0;
        QTest::newRow("noise before the echo") << hexBytes("aa5502ff07") << 0;
        QTest::newRow("lone 0x02 at the end of a read") << QByteArray() << 1;
        QTest::newRow("half message, the echo cut after its 0x02") << hexBytes("0250112233") << 1;
        QTest::newRow("half message, the echo cut inside") << hexBytes("0250aabb") << 5;
    }
    void echoBehindARemnant()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, split);
        // Only the bytes decide here, however slowly the pieces arrive.
        LinkmodemTimings::current().lineQuietMs = 30000;
        LinkmodemTimings::current().modemReplyMs = 20000;
        LinkmodemTimings::current().modemCommandMs = 20000;
        LinkmodemTimings::current().deviceReplyMs = 20000;
        FrameTrace trace;
        DebugLines debug;
        ZandorTest::BackEndHost host;
        SerialModem fixture(QByteArray(), &host);
        ModemEmulator::Device& dimmer = fixture.modem.addDevice(Dev);
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, Dev);
        QVERIFY(fixture.start());
        QTRY_VERIFY(fixture.plm.device(InsteonAddress(0x11, 0x22, 0x33)));
        fixture.modem.takeFrames();
        const int rowsBefore = host.logs().size();
        QSignalSpy delivered(&fixture.plm, &PLM::receiveCommand);
        fixture.modem.holdNextAnswer();
        QList<bool> results;
        fixture.plm.sendInsteonCommand(InsteonCommand::direct(InsteonAddress(0x11, 0x22, 0x33), 0x11, 0xFF),
            [&results](bool ok, const InsteonCommand& reply) {
                if (ok && (reply.command1() != 0x11 || !reply.isAck()))
                    return WAIT;
                results.append(ok);
                return DONE;
            });
        QTRY_COMPARE(fixture.modem.framesWithCode(0x62).size(), 1);
        const QByteArray echo = fixture.modem.takeHeld();
        QCOMPARE(echo, hexBytes("02621122330f11ff06"));
        const QByteArray stream = before + echo;
        const int firstRead = split == 0 ? stream.size() : before.size() + split;
        const int already = bytesRead();
        fixture.modem.write(stream.left(firstRead));
        QTRY_VERIFY(bytesRead() - already >= firstRead);
        fixture.modem.write(stream.mid(firstRead));
        fixture.modem.releaseLine();
        QTRY_COMPARE_WITH_TIMEOUT(results, QList<bool> { true }, 10000);
        QCOMPARE(int(dimmer.level), 0xFF);
        QCOMPARE(fixture.modem.framesWithCode(0x62).size(), 1);
        QCOMPARE(host.logs().size(), rowsBefore);
        // The remnant and the echo never make a message of their own: the echo and the dimmer's
        // ACK are all that is read.
        QStringList read;
        for (const QList<QVariant>& call : delivered) {
            const IIMCommandPtr command = call.first().value<IIMCommandPtr>();
            QString text = QString::number(command->code(), 16);
            if (auto message = qSharedPointerDynamicCast<InsteonStandardReceived>(command))
                text += QLatin1Char(' ') + message->message().fromAddress().toString() + QLatin1Char(' ')
                    + message->message().toAddress().toString();
            read << text;
        }
        QCOMPARE(read, (QStringList { "62", "50 11.22.33 44.55.66" }));
        fixture.plm.stop();
    }

    // A message from a device glued behind a remnant or noise arrives whole, once. Where the
    // remnant is longer than what follows (an extended message's start), the quiet line tells.
    void messageBehindARemnant_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("split");
        QTest::addColumn<int>("quietMs");
        QTest::newRow("half message glued to a message") << hexBytes("0250aabb") << 0 << 30000;
        QTest::newRow("noise then a message") << hexBytes("aa55ee") << 0 << 30000;
        QTest::newRow("lone 0x02 at the end of a read") << QByteArray() << 1 << 30000;
        QTest::newRow("half message, the message cut after its 0x02") << hexBytes("0250aabb") << 1 << 30000;
        QTest::newRow("half extended message, then a message") << hexBytes("0251aabbcc") << 0 << 100;
    }
    void messageBehindARemnant()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, split);
        QFETCH(int, quietMs);
        LinkmodemTimings::current().lineQuietMs = quietMs;
        FrameTrace trace;
        DebugLines debug;
        SerialModem fixture;
        QVERIFY(fixture.start());
        QSignalSpy messages(&fixture.plm, &PLM::commandReceived);
        const QByteArray message = fixture.modem.standardMessage(hexBytes("aabbcc"), 0x0B, 0x11, 0x00);
        QCOMPARE(message, hexBytes("0250aabbcc4455660b1100"));
        const QByteArray stream = before + message;
        const int firstRead = split == 0 ? stream.size() : before.size() + split;
        const int already = bytesRead();
        fixture.modem.write(stream.left(firstRead));
        QTRY_VERIFY(bytesRead() - already >= firstRead);
        fixture.modem.write(stream.mid(firstRead));
        QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 10000);
        const InsteonCommand received = messages.first().first().value<InsteonCommand>();
        QCOMPARE(received.fromAddress().toString(), QStringLiteral("AA.BB.CC"));
        QCOMPARE(received.toAddress().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(int(received.command1()), 0x11);
        QCOMPARE(int(received.command2()), 0x00);
        // Nothing more is made of the remnant once the line has been quiet.
        QVERIFY(!messages.wait(qMin(2 * quietMs, 300)));
        fixture.plm.stop();
    }
};

QTEST_GUILESS_MAIN(tst_PLM)
#include "tst_plm.moc"
