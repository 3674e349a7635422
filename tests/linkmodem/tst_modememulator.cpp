#include "modememulator.h"
#include "ptypeer.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

// The modem model checked on its own, as a host on the other end of the pseudo-terminal sees it,
// against the exchanges of the maker's public modem developer's guide (INSTEON Hub Developer's
// Guide, 2013, "IM Serial Commands"; page numbers as printed there). The stack's own reader is
// not used: the expected bytes are the guide's.
//
// A script is one line per step:
//   > HEX      the host sends these bytes
//   < HEX      the host reads exactly these bytes next
//   table HEX  an 8-byte record in the modem's link table
//   device HEX a device behind the modem; "silent HEX" one that never answers
//   refuse N   the next N host frames are refused (echo and NAK, p. 6)
//   bare N     the next N host frames get the lone NAK (p. 6)
//   set HEX    the set button pressed on that device
//   press HEX  the device's group 1 "on" button pressed
class tst_ModemEmulator : public QObject
{
    Q_OBJECT
private slots:
    void exchanges_data()
    {
        QTest::addColumn<QStringList>("script");
        // p. 48: 9 bytes, the modem's own ID, category, subcategory, firmware, ACK.
        QTest::newRow("Get IM Info") << QStringList { "> 0260", "< 0260445566 03 15 9b 06" };
        // p. 6: a modem that is not ready echoes the command and NAK, or sends NAK alone.
        QTest::newRow("not ready, echo and NAK")
            << QStringList { "refuse 1", "> 0260", "< 0260 15", "> 0260", "< 0260445566 03 15 9b 06" };
        QTest::newRow("not ready, lone NAK") << QStringList { "bare 1", "> 0269", "< 15" };
        // pp. 36-37, 39: Get First answers ACK and the 10-byte 0x57 record, or NAK when the table
        // is empty; Get Next the same, NAK past the last record.
        QTest::newRow("Get First of an empty table") << QStringList { "> 0269", "< 0269 15" };
        QTest::newRow("Get First and Next to the end of the table")
            << QStringList { "table e2 01 112233 010203", "table a2 00 778899 000000", "> 0269", "< 0269 06",
                   "< 0257 e2 01 112233 010203", "> 026a", "< 026a 06", "< 0257 a2 00 778899 000000",
                   "> 026a", "< 026a 15" };
        // pp. 19-22: 8 bytes sent, the same 8 and ACK back; the device's answer is a standard
        // message received, 11 bytes, from the device to the modem.
        QTest::newRow("Send standard message and the device's ACK") << QStringList { "device 112233",
            "> 0262 112233 0f 11 80", "< 0262 112233 0f 11 80 06", "< 0250 112233 445566 2b 11 80" };
        QTest::newRow("Send standard message refused") << QStringList { "device 112233", "refuse 1",
            "> 0262 112233 0f 11 80", "< 0262 112233 0f 11 80 15" };
        // pp. 20-21, 23: 22 bytes sent, the same 22 and ACK back; an extended message received
        // is 25 bytes.
        QTest::newRow("Send extended message and an extended answer")
            << QStringList { "device 112233", "> 0262 112233 1f 82 00 0000000000000000000000000000",
                   "< 0262 112233 1f 82 00 0000000000000000000000000000 06", "< 0250 112233 445566 2b 82 00",
                   "< 0251 112233 445566 1b 82 00 0000000000000000000000000000" };
        // pp. 29, 31, 32: the echo with ACK, one clean-up answer per member in table order (a
        // standard message from the member, or a 7-byte 0x56 failure report), then 0x58 with ACK.
        QTest::newRow("Send ALL-Link Command") << QStringList { "table e2 03 112233 000000",
            "table e2 03 778899 000000", "table a2 03 aabbcc 000000", "device 112233", "silent 778899",
            "> 0261 03 11 00", "< 0261 03 11 00 06", "< 0250 112233 445566 6b 11 03", "< 0256 01 03 778899",
            "< 0258 06" };
        QTest::newRow("Send ALL-Link Command to a group that does not exist")
            << QStringList { "table a2 09 112233 000000", "> 0261 09 11 00", "< 0261 09 11 00 15" };
        // pp. 33, 35: Start ALL-Linking echoes code and group with ACK; the set button on the
        // device completes it with a 10-byte 0x53: the role (0x01 controller for code 0x03 begun
        // by the modem), the group, the ID, category, subcategory, firmware.
        QTest::newRow("Start ALL-Linking and ALL-Linking Completed")
            << QStringList { "device 112233", "> 0264 03 05", "< 0264 03 05 06", "set 112233",
                   "< 0253 01 05 112233 01 20 41", "> 0269", "< 0269 06", "< 0257 e2 05 112233 012041" };
        QTest::newRow("Start ALL-Linking to delete a link")
            << QStringList { "device 112233", "table e2 05 112233 012041", "> 0264 ff 05", "< 0264 ff 05 06",
                   "set 112233", "< 0253 ff 05 112233 01 20 41", "> 0269", "< 0269 15" };
        // pp. 40-41: Manage ALL-Link Record echoes its 11 bytes with ACK, or NAK when the record
        // to find or delete is not there; Find First returns the record in a 0x57.
        QTest::newRow("Manage ALL-Link Record: find, delete, find again")
            << QStringList { "table e2 01 112233 010203", "> 026f 00 00 01 112233 000000",
                   "< 026f 00 00 01 112233 000000 06", "< 0257 e2 01 112233 010203",
                   "> 026f 80 00 01 112233 000000", "< 026f 80 00 01 112233 000000 06",
                   "> 026f 00 00 01 112233 000000", "< 026f 00 00 01 112233 000000 15",
                   "> 026f 80 00 01 112233 000000", "< 026f 80 00 01 112233 000000 15" };
        QTest::newRow("Manage ALL-Link Record: add a controller, then modify it")
            << QStringList { "> 026f 40 e2 01 112233 010203", "< 026f 40 e2 01 112233 010203 06",
                   "> 026f 20 e2 01 112233 0a0b0c", "< 026f 20 e2 01 112233 0a0b0c 06", "> 0269", "< 0269 06",
                   "< 0257 e2 01 112233 0a0b0c", "> 026a", "< 026a 15" };
        // p. 22: a button pressed on a device: the group broadcast (to 00 00 group) and the
        // clean-up direct to the modem, each an 11-byte standard message received.
        QTest::newRow("Button pressed on a device") << QStringList { "device 112233", "press 112233",
            "< 0250 112233 000001 cf 11 00", "< 0250 112233 445566 4f 11 01" };
    }
    void exchanges()
    {
        QFETCH(QStringList, script);
        PtyPeer peer;
        QVERIFY(peer.isOpen());
        ModemEmulator modem;
        modem.attach(&peer);
        QSerialPort host;
        host.setPortName(peer.slaveName());
        host.setBaudRate(19200);
        QVERIFY2(host.open(QIODevice::ReadWrite), qPrintable(host.errorString()));
        QByteArray read;
        connect(&host, &QIODevice::readyRead, this, [&host, &read]() { read.append(host.readAll()); });
        for (const QString& step : script) {
            const QString word = step.section(QLatin1Char(' '), 0, 0);
            const QString rest = step.section(QLatin1Char(' '), 1);
            const QByteArray bytes = QByteArray::fromHex(rest.toLatin1());
            if (word == QLatin1String(">")) {
                host.write(bytes);
                QVERIFY(host.waitForBytesWritten(5000) || host.bytesToWrite() == 0);
            } else if (word == QLatin1String("<")) {
                QTRY_VERIFY2_WITH_TIMEOUT(read.size() >= bytes.size(),
                    qPrintable(QStringLiteral("%1: only %2").arg(step, QString::fromLatin1(read.toHex(' ')))),
                    5000);
                QCOMPARE(read.left(bytes.size()).toHex(' '), bytes.toHex(' '));
                read.remove(0, bytes.size());
            } else if (word == QLatin1String("table")) {
                modem.linkTable << bytes;
            } else if (word == QLatin1String("device")) {
                modem.addDevice(bytes);
            } else if (word == QLatin1String("silent")) {
                modem.addDevice(bytes).silent = true;
            } else if (word == QLatin1String("refuse")) {
                modem.refuseNext(rest.toInt());
            } else if (word == QLatin1String("bare")) {
                modem.nakNext(rest.toInt());
            } else if (word == QLatin1String("set")) {
                QVERIFY(modem.pressSetButton(bytes));
            } else if (word == QLatin1String("press")) {
                QVERIFY(modem.pressButton(bytes, 1, 0x11));
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
            }
        }
        // Nothing the guide does not name follows.
        QSignalSpy more(&host, &QIODevice::readyRead);
        QVERIFY2(read.isEmpty() && !more.wait(200),
            qPrintable(QString::fromLatin1((read + host.readAll()).toHex(' '))));
    }
};

QTEST_GUILESS_MAIN(tst_ModemEmulator)
#include "tst_modememulator.moc"
