#include "manipulatev1aldbrecord.h"
#include "modememulator.h"
#include "modemlink.h"
#include "peektransaction.h"
#include "poketransaction.h"

#include <QRegularExpression>
#include <QTest>

namespace
{
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

const QByteArray DeviceBytes = QByteArray::fromHex("aabbcc");
const InsteonAddress Device(0xAA, 0xBB, 0xCC);
const QByteArray First = ModemEmulator::record(0xE2, 1, QByteArray::fromHex("445566"), 3, 0x1F, 1);
const QByteArray Second = ModemEmulator::record(0xA2, 2, QByteArray::fromHex("445566"), 0xFF, 0x1F, 1);
const QByteArray End(8, char(0));

struct ReadResult {
    int calls = 0;
    bool ok = false;
    QList<AllLinkRecordPtr> records;
};
}

class tst_ManipulateV1ALDBRecord : public QObject
{
    Q_OBJECT
private slots:
    void init() { useTestTimings(); }
    void cleanupTestCase() { LinkmodemTimings::reset(); }

    void readDatabase_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<QByteArray>>("stored");
        QTest::addColumn<QList<int>>("locations");
        QTest::newRow("two records and the end")
            << 0x0FFF << QList<QByteArray> { First, Second, End } << QList<int> { 0x0FF8, 0x0FF0, 0x0FE8 };
        QTest::newRow("end first") << 0x0FFF << QList<QByteArray> { End } << QList<int> { 0x0FF8 };
        QTest::newRow("start 7") << 7 << QList<QByteArray> { End } << QList<int> { 0 };
    }
    void readDatabase()
    {
        QFETCH(int, start);
        QFETCH(QList<QByteArray>, stored);
        QFETCH(QList<int>, locations);
        ReadResult result;
        ModemLink link;
        ModemEmulator modem;
        modem.attach(&link.peer);
        ModemEmulator::putV1Records(modem.addDevice(DeviceBytes), start, stored);
        ManipulateV1ALDBRecord reader;
        connect(&reader, &ManipulateV1ALDBRecord::send, &link.devices,
            qOverload<ICommandTransactionPtr>(&ICommandSession::send));
        if (start == 0x0FFF)
            QTest::ignoreMessage(
                QtDebugMsg, QRegularExpression(QStringLiteral("^Reading address\\s+4088 top =\\s+4095$")));
        reader.readAll(quint16(start), Device, [&result](bool ok, QList<AllLinkRecordPtr> records) {
            ++result.calls;
            result.ok = ok;
            result.records = records;
        });
        QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 20000);
        QVERIFY(result.ok);
        QCOMPARE(result.records.size(), locations.size());
        for (int i = 0; i < locations.size(); ++i) {
            QCOMPARE(int(result.records.at(i)->location()), locations.at(i));
            QByteArray form;
            result.records.at(i)->appendTo(form);
            QCOMPARE(form.toHex(), stored.at(i).toHex());
        }
        QVERIFY(result.records.last()->isHighWaterMark());
        // Two device messages per byte: Set Address MSB and Peek One Byte.
        QCOMPARE(modem.framesWithCode(0x62).size(), 16 * locations.size());
        const QByteArray firstPeek = modem.framesWithCode(0x62).at(1);
        QCOMPARE(firstPeek.toHex(),
            (hex("0262aabbcc0f2b") + QByteArray(1, char(locations.first() & 0xFF))).toHex());
    }

    void startBelowSevenFails()
    {
        ReadResult result;
        ModemLink link;
        ManipulateV1ALDBRecord reader;
        connect(&reader, &ManipulateV1ALDBRecord::send, &link.devices,
            qOverload<ICommandTransactionPtr>(&ICommandSession::send));
        reader.readAll(6, Device, [&result](bool ok, QList<AllLinkRecordPtr> records) {
            ++result.calls;
            result.ok = ok;
            result.records = records;
        });
        QCOMPARE(result.calls, 1);
        QVERIFY(!result.ok);
        QVERIFY(result.records.isEmpty());
        QVERIFY(!link.peer.waitForBytes(1, 100));
    }

    void otherDeviceIgnoredNakRestarts()
    {
        QList<QPair<bool, int>> results;
        ModemLink link;
        link.devices.send(new PeekTransaction(0x0FF8, Device, [&results](bool ok, uchar value) {
            results.append({ ok, value });
        }));
        QCOMPARE(link.peer.take(8), hex("0262aabbcc0f280f"));
        link.peer.write(hex("0262aabbcc0f280f06"));
        link.peer.write(hex("0250112233445566"
                            "2b280f")); // another device, same command: ignored
        link.peer.write(hex("0250aabbcc445566"
                            "ab280f")); // negative acknowledgement: start again
        QCOMPARE(link.peer.take(8), hex("0262aabbcc0f280f"));
        QVERIFY(qSharedPointerDynamicCast<PeekTransaction>(link.devices.current()));
        QCOMPARE(link.devices.current()->retryCount(), 1);
        link.peer.write(hex("0262aabbcc0f280f06")
            + hex("0250aabbcc445566"
                  "2b280f"));
        QCOMPARE(link.peer.take(8), hex("0262aabbcc0f2bf8"));
        link.peer.write(hex("0262aabbcc0f2bf806")
            + hex("0250aabbcc445566"
                  "2b2b5a"));
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first(), qMakePair(true, 0x5A));
    }

    void pokeSkipsEqualByte()
    {
        QList<bool> results;
        ModemLink link;
        ModemEmulator modem;
        modem.attach(&link.peer);
        modem.addDevice(DeviceBytes).memory[0x0FF8] = 0xE2;
        link.devices.send(
            new PokeTransaction(0x0FF8, 0xE2, Device, [&results](bool ok) { results.append(ok); }));
        QTRY_COMPARE(results, QList<bool> { true });
        const QList<QByteArray> sent = modem.framesWithCode(0x62);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0), hex("0262aabbcc0f280f"));
        QCOMPARE(sent.at(1), hex("0262aabbcc0f2bf8"));

        link.devices.send(
            new PokeTransaction(0x0FF9, 0x07, Device, [&results](bool ok) { results.append(ok); }));
        QTRY_COMPARE(results.size(), 2);
        QVERIFY(results.last());
        QCOMPARE(modem.framesWithCode(0x62).last(), hex("0262aabbcc0f2907"));
        QCOMPARE(int(modem.device(DeviceBytes)->memory.value(0x0FF9)), 0x07);
    }

    void writeOnlyWhatChanged()
    {
        QList<bool> results;
        ModemLink link;
        ModemEmulator modem;
        modem.attach(&link.peer);
        ModemEmulator::Device& stored = modem.addDevice(DeviceBytes);
        ModemEmulator::putV1Records(stored, 0x0FFF, { First, End });

        auto device = InsteonDevicePtr::create(Device);
        auto known = AllLinkRecordPtr::create();
        known->fromByteArray(First, 0);
        known->setLocation(quint16(0x0FF8));
        device->allLinks().append(known);

        ManipulateV1ALDBRecord writer;
        connect(&writer, &ManipulateV1ALDBRecord::send, &link.devices,
            qOverload<ICommandTransactionPtr>(&ICommandSession::send));
        auto same = AllLinkRecordPtr::create();
        same->fromByteArray(First, 0);
        same->setLocation(quint16(0x0FF8));
        writer.writeAll({ same }, device, [&results](bool ok) { results.append(ok); });
        QCOMPARE(results, QList<bool> { true });
        QVERIFY(!link.peer.waitForBytes(1, 100));

        auto changed = AllLinkRecordPtr::create();
        changed->fromByteArray(Second, 0);
        changed->setLocation(quint16(0x0FF0));
        writer.writeAll({ same, changed }, device, [&results](bool ok) { results.append(ok); });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 20000);
        QVERIFY(results.last());
        QByteArray written;
        for (int k = 0; k < 8; ++k)
            written.append(char(modem.device(DeviceBytes)->memory.value(0x0FF0 + k)));
        QCOMPARE(written.toHex(), Second.toHex());
        // The unchanged first record cost nothing; each byte of the second one a poke.
        int pokes = 0;
        for (const QByteArray& frame : modem.framesWithCode(0x62))
            pokes += uchar(frame.at(6)) == 0x29 ? 1 : 0;
        QCOMPARE(pokes, 8);
    }

    void silentDeviceFailsRead()
    {
        ReadResult result;
        ModemLink link;
        ModemEmulator modem;
        modem.attach(&link.peer);
        modem.addDevice(DeviceBytes).silent = true;
        ManipulateV1ALDBRecord reader;
        connect(&reader, &ManipulateV1ALDBRecord::send, &link.devices,
            qOverload<ICommandTransactionPtr>(&ICommandSession::send));
        reader.readAll(0x0FFF, Device, [&result](bool ok, QList<AllLinkRecordPtr> records) {
            ++result.calls;
            result.ok = ok;
            result.records = records;
        });
        QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 10000);
        QVERIFY(!result.ok);
        QVERIFY(result.records.isEmpty());
        QCOMPARE(modem.framesWithCode(0x62).size(), 3); // three attempts of Set Address MSB
    }
};

QTEST_GUILESS_MAIN(tst_ManipulateV1ALDBRecord)
#include "tst_manipulatev1aldbrecord.moc"
