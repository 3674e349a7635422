#include "plmfixture.h"
#include "plmproxy.h"

namespace
{
const QByteArray A = QByteArray::fromHex("112233");

QByteArray allLinkAnswer(bool ok, qint64 id)
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << qint32(PLM::MSG_ALLLINK_ANSWER) << ok << id;
    return bytes;
}

// A state message written by hand in the channel layout: connection text, connected, linking,
// address, firmware, category, subcategory, hardware name, devices, modem link records.
QByteArray goldenState()
{
    return QByteArray::fromHex("00000000"
                               "00000008"
                               "0043004f004d0031" // "COM1"
                               "01"
                               "00"
                               "445566"
                               "9b"
                               "03"
                               "15"
                               "00000004"
                               "0050004c" // "PL"
                               "00000001" // one device
                               "112233"
                               "02"
                               "1a"
                               "ffffffff"
                               "41"
                               "00000002"
                               "00000000"
                               "00000001" // one modem record
                               "e20111223300000000 00");
}

// Carries modem messages between the halves the way the plug-in device does (msgId 4): the
// 64-bit component id, then the message as a byte array.
QByteArray channelPayload(quint64 id, const QByteArray& message)
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << qint64(id) << message;
    return bytes;
}

QPair<quint64, QByteArray> fromChannel(QByteArray payload)
{
    qint64 id = 0;
    QByteArray message;
    *Nortavex::makeStream(payload, QIODevice::ReadOnly) >> id >> message;
    return { quint64(id), message };
}
}

class tst_PLMProxy : public QObject
{
    Q_OBJECT
private slots:
    void init() { useTestTimings(); }
    void cleanupTestCase() { LinkmodemTimings::reset(); }

    void requestPayloads()
    {
        PLMProxy proxy(9);
        QSignalSpy sent(&proxy, &PLMProxy::transmit);
        proxy.requestState();
        proxy.startAllLink(255, 1);
        proxy.deleteIMAllLinkRecord(InsteonAddress(0x11, 0x22, 0x33), 4, true);
        proxy.getAllLinkRecords(InsteonAddress(0x11, 0x22, 0x33));
        proxy.resetIM();
        proxy.cancelAllLink();
        QCOMPARE(sent.count(), 6);
        QCOMPARE(sent.at(0).at(0).toULongLong(), quint64(9));
        QCOMPARE(sent.at(0).at(1).toByteArray().toHex(), QByteArray("00000002"));
        QCOMPARE(sent.at(1).at(1).toByteArray().toHex(), QByteArray("00000004000000ff00000001"));
        QCOMPARE(sent.at(2).at(1).toByteArray().toHex(), QByteArray("000000071122330401"));
        QCOMPARE(sent.at(3).at(1).toByteArray().toHex(), QByteArray("00000008112233"));
        QCOMPARE(sent.at(4).at(1).toByteArray().toHex(), QByteArray("00000003"));
        QCOMPARE(sent.at(5).at(1).toByteArray().toHex(), QByteArray("00000005"));
    }

    void callbackIds()
    {
        PLMProxy proxy(9);
        QSignalSpy sent(&proxy, &PLMProxy::transmit);
        InsteonCommand message;
        message.toAddress() = InsteonAddress(0x11, 0x22, 0x33);
        message.setFlags(0x0F);
        message.setCommand1(0x19);
        QCOMPARE(proxy.sendInsteonCommand(message, 0x19, -1, QByteArray(), nullptr), quint64(100));
        QCOMPARE(proxy.allLink(0x11, 3, nullptr), quint64(101));
        QCOMPARE(sent.at(0).at(1).toByteArray().toHex(),
            QByteArray("0000000a"
                       "112233"
                       "000000"
                       "0f"
                       "19"
                       "00"
                       "ffffffff"
                       "00000019"
                       "ffffffff"
                       "ffffffff"
                       "0000000000000064"));
        const QByteArray group = sent.at(1).at(1).toByteArray();
        QCOMPARE(group.size(), 14);
        QCOMPARE(group.toHex(), QByteArray("0000000c11030000000000000065"));
    }

    void firstAnswerCounts()
    {
        PLMProxy proxy(9);
        QList<bool> results;
        const quint64 id
            = proxy.allLink(0x11, 3, [&results](bool ok, const InsteonCommand&) { results.append(ok); });
        proxy.receivePlmMessage(allLinkAnswer(false, qint64(id)));
        QTest::ignoreMessage(QtDebugMsg, "PLMProxy::sendAllLinkAnswer  true 100");
        QTest::ignoreMessage(QtDebugMsg, "PLMProxy::sendAllLinkAnswer / could not find callbackId:  100");
        proxy.receivePlmMessage(allLinkAnswer(true, qint64(id)));
        QCOMPARE(results, QList<bool> { false });
    }

    void removedCallbackNeverRuns()
    {
        PLMProxy proxy(9);
        int calls = 0;
        const quint64 id = proxy.allLink(0x11, 3, [&calls](bool, const InsteonCommand&) { ++calls; });
        QCOMPARE(proxy.removeCallback(id), 1);
        QCOMPARE(proxy.removeCallback(id), 0);
        proxy.receivePlmMessage(allLinkAnswer(true, qint64(id)));
        QCOMPARE(calls, 0);
    }

    void goldenStateAndRepeats()
    {
        PLMProxy proxy(9);
        QSignalSpy links(&proxy, &PLMProxy::allLinksChanged);
        QSignalSpy cat(&proxy, &PLMProxy::catChanged);
        QSignalSpy devices(&proxy, &PLMProxy::devicesChanged);
        QSignalSpy port(&proxy, &PLMProxy::portnameChanged);
        QSignalSpy connected(&proxy, &PLMProxy::isConnectedChanged);
        QSignalSpy address(&proxy, &PLMProxy::addressChanged);
        QSignalSpy firmware(&proxy, &PLMProxy::firmwareChanged);
        QSignalSpy hardware(&proxy, &PLMProxy::hardwareNameChanged);
        QSignalSpy linking(&proxy, &PLMProxy::isAllLinkingChanged);
        proxy.receivePlmMessage(goldenState());
        QCOMPARE(proxy.portname(), QStringLiteral("COM1"));
        QVERIFY(proxy.isConnected());
        QVERIFY(!proxy.isAllLinking());
        QCOMPARE(proxy.address().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(int(proxy.firmware()), 0x9B);
        QCOMPARE(int(proxy.deviceSubCat()), 0x15);
        QCOMPARE(proxy.hardwareName(), QStringLiteral("PL"));
        QCOMPARE(proxy.devices().size(), 1);
        QCOMPARE(proxy.device(QStringLiteral("11.22.33"))->engine(), 2);
        QCOMPARE(proxy.allLinks().size(), 1);
        QVERIFY(proxy.allLinks().first()->isController());
        QCOMPARE(port.count() + connected.count() + address.count() + firmware.count() + hardware.count(), 5);

        const QList<InsteonDevicePtr> before = proxy.devices();
        proxy.receivePlmMessage(goldenState());
        QCOMPARE(links.count(), 2);
        QCOMPARE(cat.count(), 2);
        QCOMPARE(devices.count(), 2);
        QCOMPARE(port.count() + connected.count() + address.count() + firmware.count() + hardware.count()
                + linking.count(),
            5);
        QVERIFY(proxy.devices().first() != before.first()); // new objects every time
    }

    void statistics()
    {
        PLMProxy proxy(9);
        proxy.receivePlmMessage(goldenState());
        QSignalSpy stats(&proxy, &PLMProxy::statsChanged);
        QByteArray unknown;
        *Nortavex::makeStream(unknown, QIODevice::WriteOnly)
            << qint32(PLM::MSG_STATS) << qint32(1) << InsteonAddress(9, 9, 9) << qint64(1) << qint64(2)
            << qint64(3);
        proxy.receivePlmMessage(unknown);
        QCOMPARE(stats.count(), 0);
        QByteArray known;
        *Nortavex::makeStream(known, QIODevice::WriteOnly)
            << qint32(PLM::MSG_STATS) << qint32(1) << InsteonAddress(0x11, 0x22, 0x33) << qint64(4)
            << qint64(5) << qint64(250);
        proxy.receivePlmMessage(known);
        QCOMPARE(stats.count(), 1);
        QCOMPARE(proxy.device(InsteonAddress(0x11, 0x22, 0x33))->responseTime(), qint64(250));
        proxy.receivePlmMessage(known);
        QCOMPARE(stats.count(), 1);
    }

    void lookups()
    {
        PLMProxy proxy(9);
        QByteArray state = goldenState();
        state.replace(QByteArray::fromHex("112233021a"), QByteArray::fromHex("000000021a"));
        proxy.receivePlmMessage(state);
        QVERIFY(proxy.device(QStringLiteral("zz")));
        QVERIFY(!proxy.device(QStringLiteral("11.22.33")));
    }

    void shortOrUnknownMessagesAreHarmless()
    {
        PLMProxy proxy(9);
        proxy.receivePlmMessage(QByteArray::fromHex("0000"));
        proxy.receivePlmMessage(QByteArray::fromHex("00000063"));
        proxy.receivePlmMessage(QByteArray::fromHex("00000000ffffffff"));
        proxy.receivePlmMessage(QByteArray::fromHex("0000000e7fffffff"));
        QVERIFY(proxy.devices().isEmpty());
    }

    // A front end mirrors a back-end modem over the channel payloads.
    void mirrorsTheBackEnd()
    {
        SerialModem back;
        back.modem.linkTable << ModemEmulator::record(0xE2, 3, A);
        back.modem.addDevice(A);
        PLMProxy front(7);
        QObject::connect(
            &back.plm, &PLM::transmitPlmMessage, &front, [&front](quint64 id, QByteArray message) {
                const auto carried = fromChannel(channelPayload(id, message));
                if (carried.first == front.id())
                    front.receivePlmMessage(carried.second);
            });
        QObject::connect(&front, &PLMProxy::transmit, &back.plm, [&back](quint64 id, QByteArray message) {
            const auto carried = fromChannel(channelPayload(id, message));
            if (carried.first == back.plm.id())
                back.plm.receivePlmMessage(carried.second);
        });
        QVERIFY(back.start());
        QSignalSpy devices(&front, &PLMProxy::devicesChanged);
        front.requestState();
        QVERIFY(devices.wait(3000));
        QVERIFY(front.isConnected());
        QCOMPARE(front.portname(), back.peer.slaveName());
        QCOMPARE(front.address().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(front.devices().size(), 1);
        QCOMPARE(front.allLinks().size(), 1);

        QList<bool> group;
        front.allLink(0x11, 3, [&group](bool ok, const InsteonCommand&) { group.append(ok); });
        QTRY_COMPARE(group, QList<bool> { true });

        QList<InsteonCommand> replies;
        InsteonCommand ping;
        ping.toAddress() = InsteonAddress(0x11, 0x22, 0x33);
        ping.setFlags(0x0F);
        ping.setCommand1(0x0F);
        front.sendInsteonCommand(
            ping, 0x0F, -1, QByteArray(), [&replies](bool ok, const InsteonCommand& reply) {
                if (ok)
                    replies.append(reply);
            });
        QTRY_COMPARE(replies.size(), 1);
        QCOMPARE(replies.first().fromAddress().toString(), QStringLiteral("11.22.33"));

        // Statistics arrive on their own interval; the mirrored counters follow the back end's.
        const InsteonAddress address(0x11, 0x22, 0x33);
        QTRY_COMPARE_WITH_TIMEOUT(front.device(address)->transmitCount(), qint64(2), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(front.device(address)->receiveCount(), qint64(2), 5000);
        InsteonDevicePtr mirrored = front.device(address);
        QVERIFY(mirrored->responseTime() >= 0);
    }
};

QTEST_GUILESS_MAIN(tst_PLMProxy)
#include "tst_plmproxy.moc"
