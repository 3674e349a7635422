#include "linkmodemtimings.h"
#include "plmfixture.h"
#include "profilebridge.h"

#include <QElapsedTimer>
#include <QTcpServer>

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

    void restartDropsUnlinkedDevices()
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
        fixture.modem.write(hexBytes("02530101778899012041")); // linking completed: read again
        QVERIFY(ready.wait(5000));
        QCOMPARE(fixture.plm.devices().size(), 1);
        QCOMPARE(fixture.plm.devices().first(), kept);
        QCOMPARE(kept->receiveCount(), qint64(1));
        QCOMPARE(kept->allLinks().size(), 1);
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
        QCOMPARE(fixture.plm.devices().size(), 2);
        InsteonDevicePtr restored = fixture.plm.device(InsteonAddress(0x11, 0x22, 0x33));
        QCOMPARE(int(restored->deviceCat()), 0x02);
        QCOMPARE(restored->engine(), 2);
        QCOMPARE(restored->allLinks().size(), 1);
        QCOMPARE(fixture.plm.device(InsteonAddress(0xAB, 0xCD, 0xEF))->engine(), -1);
        QVERIFY(!fixture.plm.device(InsteonAddress(0x77, 0x88, 0x99)));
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

    void missingSerialPortRetriesAtItsPace()
    {
        DebugLines debug;
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        plm.setPortname(QStringLiteral("/dev/does-not-exist-linkmodem"));
        plm.init();
        const int interval = LinkmodemTimings::current().reopenAfterOpenFailureMs;
        QTest::qWait(interval * 4 + interval / 2);
        const int attempts = debug.count(QStringLiteral("PLM::init / trying"));
        QVERIFY2(attempts >= 4 && attempts <= 5, qPrintable(QString::number(attempts)));
        QVERIFY(debug.count(QStringLiteral("PLM::init / failed to open comport")) >= 4);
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
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there now
        DebugLines debug;
        PLM plm(nullptr, nullptr, QByteArray(), 3);
        plm.setPortname(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
        plm.init();
        const int interval = LinkmodemTimings::current().reopenAfterLossMs;
        QTest::qWait(interval * 5 + interval / 2);
        const int attempts = debug.count(QStringLiteral("PLM::init / trying"));
        QVERIFY2(attempts >= 3 && attempts <= 7, qPrintable(DebugLines::lines().join(QLatin1Char('\n'))));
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

    void noAnswerClosesAndStartsOver()
    {
        SerialModem fixture;
        fixture.modem.silenceNext(3);
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        QSignalSpy connected(&fixture.plm, &PLM::isConnectedChanged);
        fixture.plm.init();
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.first().first().toBool(), false);
        QTRY_VERIFY(!connected.isEmpty() && !connected.last().first().toBool());
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(ready.last().first().toBool(), true);
        QCOMPARE(fixture.modem.framesWithCode(0x60).size(), 4);
    }

    // A refused info query (02 60 15) carries no identity: start-up fails and starts over,
    // the modem's address is taken only from the accepted answer.
    void refusedInfoQueryStartsOver()
    {
        SerialModem fixture;
        fixture.modem.refuseNext(1);
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        fixture.plm.init();
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.first().first().toBool(), false);
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(ready.last().first().toBool(), true);
        QCOMPARE(fixture.modem.framesWithCode(0x60).size(), 2);
        QCOMPARE(fixture.plm.address().toString(), QStringLiteral("44.55.66"));
    }
};

QTEST_GUILESS_MAIN(tst_PLM)
#include "tst_plm.moc"
