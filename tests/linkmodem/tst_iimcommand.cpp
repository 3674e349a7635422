#include "IMCommands/alllinkcleanupfailure.h"
#include "IMCommands/alllinkingcompleted.h"
#include "IMCommands/alllinkrecordresponse.h"
#include "IMCommands/buttonevent.h"
#include "IMCommands/getimconfiguration.h"
#include "IMCommands/getiminfo.h"
#include "IMCommands/iimcommand.h"
#include "IMCommands/insteonextendedreceived.h"
#include "IMCommands/insteonsend.h"
#include "IMCommands/insteonstandardreceived.h"
#include "IMCommands/managealllinkrecords.h"
#include "IMCommands/sendalllinkcommand.h"
#include "IMCommands/sethostdevicecat.h"
#include "IMCommands/startalllinking.h"
#include "IMCommands/x10received.h"

#include <QSignalSpy>
#include <QTest>

namespace
{
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
}

// The frame reader cuts the modem's byte stream into typed commands.
class tst_IIMCommand : public QObject
{
    Q_OBJECT
private slots:
    // Every code of the command set, with the length the reader consumes.
    void frameLengths_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("length");
        const QList<QPair<int, int>> table = {
            { 0x50, 11 },
            { 0x51, 25 },
            { 0x52, 4 },
            { 0x53, 10 },
            { 0x54, 3 },
            { 0x55, 2 },
            { 0x56, 7 },
            { 0x57, 10 },
            { 0x58, 3 },
            { 0x60, 9 },
            { 0x61, 6 },
            { 0x62, 9 },
            { 0x63, 5 },
            { 0x64, 5 },
            { 0x65, 3 },
            { 0x66, 6 },
            { 0x67, 3 },
            { 0x68, 4 },
            { 0x69, 3 },
            { 0x6A, 3 },
            { 0x6B, 4 },
            { 0x6C, 3 },
            { 0x6D, 3 },
            { 0x6E, 3 },
            { 0x6F, 12 },
            { 0x70, 4 },
            { 0x71, 5 },
            { 0x72, 3 },
            { 0x73, 6 },
            { 0x15, 3 },
        };
        for (const auto& entry : table)
            QTest::addRow("0x%02x", entry.first) << entry.first << entry.second;
    }
    void frameLengths()
    {
        QFETCH(int, code);
        QFETCH(int, length);
        // Filler 0x06 everywhere: a valid acknowledgement and a standard flag byte for 0x62.
        QByteArray frame(length, char(0x06));
        frame[0] = 0x02;
        frame[1] = char(code);
        const QByteArray next = hex("0255");

        QByteArray partial = frame.left(length - 1);
        QVERIFY(!IIMCommand::factory(partial));
        QCOMPARE(partial, frame.left(length - 1));

        QByteArray buffer = frame + next;
        IIMCommandPtr command = IIMCommand::factory(buffer);
        QVERIFY(command);
        QCOMPARE(int(command->code()), code);
        QCOMPARE(buffer, next);
    }

    void unknownCodes_data()
    {
        QTest::addColumn<int>("code");
        for (int code : { 0x00, 0x14, 0x16, 0x4F, 0x59, 0x5F, 0x74, 0xFF })
            QTest::addRow("0x%02x", code) << code;
    }
    void unknownCodes()
    {
        QFETCH(int, code);
        QVERIFY(!IIMCommand::create(uchar(code)));
    }

    void leadingNak()
    {
        QByteArray buffer = hex("15") + hex("0250112233445566") + hex("2b0f00");
        IIMCommandPtr first = IIMCommand::factory(buffer);
        QVERIFY(first);
        QCOMPARE(int(first->code()), 0x15);
        QCOMPARE(buffer.size(), 11);
        IIMCommandPtr second = IIMCommand::factory(buffer);
        QVERIFY(second);
        QCOMPARE(int(second->code()), 0x50);
        QVERIFY(buffer.isEmpty());
    }

    void nakInsideSearchIsNoise()
    {
        QByteArray buffer = hex("41150262112233");
        QVERIFY(!IIMCommand::factory(buffer));
        QCOMPARE(buffer, hex("0262112233"));
    }

    void partialFrame()
    {
        const QByteArray frame = hex("0250112233445566") + hex("2b0f00");
        QByteArray buffer = frame.left(10);
        QVERIFY(!IIMCommand::factory(buffer));
        QCOMPARE(buffer.size(), 10);
        buffer.append(frame.right(1));
        QVERIFY(IIMCommand::factory(buffer));
        QVERIFY(buffer.isEmpty());
    }

    void extendedEchoWaitsForAll()
    {
        QByteArray frame = hex("0262112233") + hex("1f2f00") + QByteArray(14, char(0x01)) + hex("06");
        QCOMPARE(frame.size(), 23);
        QByteArray buffer = frame.left(9);
        QVERIFY(!IIMCommand::factory(buffer));
        buffer = frame.left(22);
        QVERIFY(!IIMCommand::factory(buffer));
        buffer = frame;
        auto send = qSharedPointerDynamicCast<InsteonSend>(IIMCommand::factory(buffer));
        QVERIFY(send);
        QVERIFY(send->ack());
        QCOMPARE(send->message().data(), QByteArray(14, char(0x01)));
        QVERIFY(buffer.isEmpty());
    }

    void resynchronisation()
    {
        QByteArray buffer = hex("02590255");
        IIMCommandPtr command = IIMCommand::factory(buffer);
        QVERIFY(command);
        QCOMPARE(int(command->code()), 0x55);
        QVERIFY(buffer.isEmpty());
    }

    // Whole messages whose fields hold 0x02 and a byte that is a command code are read whole:
    // a start byte inside a frame only counts as a resync point when the frame around it cannot
    // be whole. `quiet` reads the buffer as it stands once the line has fallen quiet.
    void startBytesInsideWholeFrames_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QByteArray>("codes");
        QTest::addColumn<QByteArray>("left");
        QTest::newRow("message from 02.62.11")
            << hex("0250026211445566") + hex("2b1100") << false << hex("50") << QByteArray();
        QTest::newRow("message from 02.62.11, another behind")
            << hex("02500262114455662b1100") + hex("0250aabbcc4455660b1100") << false << hex("5050")
            << QByteArray();
        QTest::newRow("record of group 2 for 62.11.22, more behind")
            << hex("0257e202621122000000") + hex("026a06") << false << hex("576a") << QByteArray();
        QTest::newRow("record of group 2 for 62.11.22, line quiet")
            << hex("0257e202621122000000") << true << hex("57") << QByteArray();
        QTest::newRow("echo to 02.50.11, then the device, line quiet") << hex("02620250110f110006")
                + hex("02500250114455662b1100") << true << hex("6250") << QByteArray();
        QTest::newRow("extended message carrying 02 51 in its data, line quiet")
            << hex("0251aabbcc4455661b2e00") + hex("0251aabbcc000000000000000000") << true << hex("51")
            << QByteArray();
    }
    void startBytesInsideWholeFrames()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(bool, quiet);
        QByteArray codes;
        while (IIMCommandPtr command = IIMCommand::factory(buffer, quiet))
            codes.append(char(command->code()));
        QTEST(codes, "codes");
        QTEST(buffer, "left");
    }

    void imInfoWithNakIsRejected()
    {
        QByteArray buffer = hex("02601122330315"
                                "9b00");
        QVERIFY(!IIMCommand::factory(buffer));
        QCOMPARE(buffer, hex("00"));
    }

    // The two queries come back refused as only 02, their code and NAK (the developer's guide's
    // serial protocol: "an echo of the 0x02 and the IM Command Number followed by 0x15"); an
    // accepted answer (Get IM Info: 9 bytes, Get IM Configuration: 6, each ending in ACK/NAK)
    // may carry 0x15 as its first field. The reader tells them apart by the full answer's shape,
    // and takes a prefix shorter than the answer as the refusal only once the line is quiet.
    void queryAnswers_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("ack");
        QTest::addColumn<QByteArray>("left");
        const QByteArray next = hex("0250aabbcc4455662b1100");
        QTest::newRow("info refused alone, line quiet")
            << hex("026015") << true << 0x60 << false << QByteArray();
        QTest::newRow("info refused, message behind")
            << hex("026015") + next << false << 0x60 << false << next;
        QTest::newRow("info refused, short message behind, line quiet")
            << hex("0260150255") << true << 0x60 << false << hex("0255");
        QTest::newRow("info refused in full") << hex("02604455660315"
                                                     "9b15")
                + next << false << 0x60 << false
                                              << next;
        QTest::newRow("info of modem 15.22.33") << hex("02601522330315"
                                                       "9b06")
                + next << false << 0x60 << true << next;
        QTest::newRow("info of modem 15.02.33") << hex("02601502330315"
                                                       "9b06")
                + next << false << 0x60 << true << next;
        QTest::newRow("info of modem 15.02.33, line quiet") << hex("02601502330315"
                                                                   "9b06")
                                                            << true << 0x60 << true << QByteArray();
        QTest::newRow("info of modem 15.15.15") << hex("02601515150315"
                                                       "9b06")
                                                << false << 0x60 << true << QByteArray();
        QTest::newRow("configuration refused alone, line quiet")
            << hex("027315") << true << 0x73 << false << QByteArray();
        QTest::newRow("configuration refused, message behind")
            << hex("027315") + next << false << 0x73 << false << next;
        QTest::newRow("configuration accepted")
            << hex("027340000006") + next << false << 0x73 << true << next;
        QTest::newRow("configuration flags 0x15 accepted")
            << hex("027315000006") + next << false << 0x73 << true << next;
    }
    void queryAnswers()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(bool, quiet);
        IIMCommandPtr command = IIMCommand::factory(buffer, quiet);
        QVERIFY(command);
        QTEST(int(command->code()), "code");
        if (auto info = qSharedPointerDynamicCast<GetIMInfo>(command)) {
            QTEST(info->ack(), "ack");
            if (info->ack())
                QCOMPARE(info->address().high(), uchar(0x15));
        } else {
            QTEST(qSharedPointerDynamicCast<GetIMConfiguration>(command)->ack(), "ack");
        }
        QTEST(buffer, "left");
    }

    // Fewer bytes than the full answer after 02, the code and 0x15: nothing is taken while more
    // may come, whatever the bytes after the 0x15 are.
    void queryPrefixWaits_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<bool>("undecided");
        QTest::newRow("info 02 60 15") << hex("026015") << true;
        QTest::newRow("info with one more byte") << hex("02601522") << true;
        QTest::newRow("info with a start byte behind") << hex("0260150233") << true;
        QTest::newRow("info one byte short") << hex("026015023303159b") << true;
        QTest::newRow("info with a message start behind") << hex("0260150250aabbcc") << true;
        QTest::newRow("configuration 02 73 15") << hex("027315") << true;
        QTest::newRow("configuration one byte short") << hex("0273150000") << true;
        QTest::newRow("info without 0x15") << hex("02604455") << false;
        QTest::newRow("device message start") << hex("0250aabbcc") << false;
        QTest::newRow("echo of another command") << hex("026d") << false;
    }
    void queryPrefixWaits()
    {
        QFETCH(QByteArray, buffer);
        const QByteArray before = buffer;
        QVERIFY(!IIMCommand::factory(buffer));
        QCOMPARE(buffer, before);
        QTEST(IIMCommand::awaitsLineQuiet(buffer), "undecided");
    }

    void imInfoFields()
    {
        QByteArray buffer = hex("0260445566031"
                                "59b06");
        auto info = qSharedPointerDynamicCast<GetIMInfo>(IIMCommand::factory(buffer));
        QVERIFY(info);
        QCOMPARE(info->address().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(int(info->deviceCat()), 0x03);
        QCOMPARE(int(info->deviceSubCat()), 0x15);
        QCOMPARE(int(info->firmware()), 0x9B);
    }

    void receivedMessages()
    {
        QByteArray buffer = hex("0250aabbcc4455662b0d01") + hex("0251aabbcc4455661b2f00") + hex("0001")
            + QByteArray(12, char(0x07));
        auto standard = qSharedPointerDynamicCast<InsteonStandardReceived>(IIMCommand::factory(buffer));
        QVERIFY(standard);
        QCOMPARE(standard->message().fromAddress().toString(), QStringLiteral("AA.BB.CC"));
        QCOMPARE(standard->message().toAddress().toString(), QStringLiteral("44.55.66"));
        QCOMPARE(int(standard->message().flags()), 0x2B);
        QCOMPARE(int(standard->command()->command1()), 0x0D);
        QCOMPARE(int(standard->message().command2()), 0x01);
        auto extended = qSharedPointerDynamicCast<InsteonExtendedReceived>(IIMCommand::factory(buffer));
        QVERIFY(extended);
        QCOMPARE(extended->message().data(), hex("0001") + QByteArray(12, char(0x07)));
        QVERIFY(buffer.isEmpty());
    }

    void echoes()
    {
        QByteArray buffer = hex("0264010506")
            + hex("02660"
                  "20a4115");
        auto start = qSharedPointerDynamicCast<StartAllLinking>(IIMCommand::factory(buffer));
        QVERIFY(start);
        QCOMPARE(int(start->linkingCode()), 1);
        QCOMPARE(int(start->group()), 5);
        QVERIFY(start->ack());
        auto cat = qSharedPointerDynamicCast<SetHostDeviceCat>(IIMCommand::factory(buffer));
        QVERIFY(cat);
        QCOMPARE(int(cat->deviceSubCat()), 0x0A);
        QVERIFY(!cat->ack());
    }

    void modemEvents()
    {
        QByteArray buffer = hex("02530101112233012041") + hex("025413") + hex("0256a1031122ff")
            + hex("0257e2011122330102 03");
        auto linked = qSharedPointerDynamicCast<AllLinkingCompleted>(IIMCommand::factory(buffer));
        QVERIFY(linked);
        QCOMPARE(int(linked->linkCode()), 1);
        QCOMPARE(int(linked->group()), 1);
        QCOMPARE(linked->address().toString(), QStringLiteral("11.22.33"));
        QCOMPARE(int(linked->firmware()), 0x41);
        auto button = qSharedPointerDynamicCast<ButtonEvent>(IIMCommand::factory(buffer));
        QVERIFY(button);
        QCOMPARE(button->event(), ButtonEvent::Button2PressAndHold);
        auto failure = qSharedPointerDynamicCast<AllLinkCleanupFailure>(IIMCommand::factory(buffer));
        QVERIFY(failure);
        QCOMPARE(int(failure->group()), 3);
        QCOMPARE(failure->address().toString(), QStringLiteral("11.22.FF"));
        auto record = qSharedPointerDynamicCast<AllLinkRecordResponse>(IIMCommand::factory(buffer));
        QVERIFY(record);
        QCOMPARE(int(record->record()->flags()), 0xE2);
        QCOMPARE(record->record()->address()->toString(), QStringLiteral("11.22.33"));
        QCOMPARE(int(record->record()->linkData3()), 3);
    }

    void x10()
    {
        QByteArray buffer = hex("02526680");
        auto x10 = qSharedPointerDynamicCast<X10Received>(IIMCommand::factory(buffer));
        QVERIFY(x10);
        QCOMPARE(int(x10->rawX10()), 0x66);
        QCOMPARE(int(x10->x10Flag()), 0x80);
        QCOMPARE(x10->toHouseCode(0x66), 'A');
        QCOMPARE(x10->toDeviceCode(0x66), 1);
        QCOMPARE(x10->toCommand(0x63), X10Received::X10Off);
        QVERIFY(x10->isFunction(0x80));
        QCOMPARE(x10->toHouseCode(0xC0), 'P');
        QCOMPARE(x10->toDeviceCode(0x0C), 16);
    }

    // Frames the host sends, byte for byte, with the checksum of extended messages.
    void golden_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("standard") << "standard" << hex("0262aabbcc0f1100");
        QTest::newRow("extended 2E with one data byte")
            << "extended2e" << hex("0262aabbcc1f2e00") + hex("01") + QByteArray(12, char(0)) + hex("d1");
        QTest::newRow("2F marks itself extended")
            << "read2f" << hex("0262aabbcc1f2f00") + QByteArray(13, char(0)) + hex("d1");
        QTest::newRow("caller D14 replaced") << "checksum"
                                             << hex("0262aabbcc1f2f00") + hex("0002") + hex("0fff")
                + hex("08") + hex("a2014455660000ff") + hex("18");
        QTest::newRow("group command") << "group"
                                       << hex("026103110"
                                              "0");
        QTest::newRow("start linking") << "start" << hex("02640103");
        QTest::newRow("manage records") << "manage" << hex("026f41a2014455660102 03");
    }
    void golden()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, frame);
        QByteArray bytes;
        if (kind == QLatin1String("standard")) {
            InsteonCommand message;
            message.toAddress() = InsteonAddress(0xAA, 0xBB, 0xCC);
            message.setFlags(0x0F);
            message.setCommand1(0x11);
            bytes = InsteonSend(message).toByteArray();
        } else if (kind == QLatin1String("extended2e")) {
            InsteonCommand message;
            message.toAddress() = InsteonAddress(0xAA, 0xBB, 0xCC);
            message.setFlags(0x1F);
            message.setCommand1(0x2E);
            message.setData(hex("01"));
            bytes = InsteonSend(message).toByteArray();
        } else if (kind == QLatin1String("read2f")) {
            InsteonCommand message;
            message.toAddress() = InsteonAddress(0xAA, 0xBB, 0xCC);
            message.setFlags(0x0F);
            message.setCommand1(0x2F);
            InsteonSend send(message);
            bytes = send.toByteArray();
            QVERIFY(send.message().isExtended());
        } else if (kind == QLatin1String("checksum")) {
            InsteonCommand message;
            message.toAddress() = InsteonAddress(0xAA, 0xBB, 0xCC);
            message.setFlags(0x1F);
            message.setCommand1(0x2F);
            message.setData(hex("00020fff08a2014455660000ff00") + hex("77"));
            bytes = InsteonSend(message).toByteArray();
        } else if (kind == QLatin1String("group")) {
            SendAllLinkCommand command;
            command.setGroup(3);
            command.setCommand(0x11);
            bytes = command.toByteArray();
        } else if (kind == QLatin1String("start")) {
            StartAllLinking command;
            command.setCode(1);
            command.setGroup(3);
            bytes = command.toByteArray();
        } else if (kind == QLatin1String("manage")) {
            ManageAllLinkRecords command;
            command.setControlCode(ManageAllLinkRecords::AddOrModifyResponder);
            command.setFlags(0xA2);
            command.setGroup(1);
            command.setAddress(InsteonAddress(0x44, 0x55, 0x66));
            command.setLinkData1(1);
            command.setLinkData2(2);
            command.setLinkData3(3);
            bytes = command.toByteArray();
        }
        QCOMPARE(bytes.toHex(), frame.toHex());
    }

    // The guide's serial protocol: a modem that is not ready answers any host command with only
    // 0x02, its code and NAK. For every command whose accepted answer is longer, that short form
    // is a refusal of the command (its ack false) and the next frame stays whole, while a full
    // answer whose first field happens to be 0x15 still reads as that answer.
    void shortRefusalOfEveryCommand_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("ack");
        QTest::addColumn<QByteArray>("left");
        const QByteArray next = hex("0250aabbcc4455662b1100");
        for (int code : { 0x60, 0x61, 0x62, 0x63, 0x64, 0x66, 0x68, 0x6B, 0x6F, 0x70, 0x71, 0x73 }) {
            const QByteArray refusal = QByteArray::fromHex("02") + char(code) + char(0x15);
            const QByteArray name = QByteArray::number(code, 16);
            QTest::newRow(name + " refused, message behind")
                << refusal + next << false << code << false << next;
            QTest::newRow(name + " refused alone, line quiet")
                << refusal << true << code << false << QByteArray();
        }
        QTest::newRow("send to 15.22.33 accepted") << hex("0262152233"
                                                          "0f11ff06")
                + next << false << 0x62 << true << next;
        QTest::newRow("send to 15.22.33 refused in full") << hex("0262152233"
                                                                 "0f11ff15")
                + next << false << 0x62 << false << next;
        QTest::newRow("extended send to 15.02.62 accepted") << hex("0262150262"
                                                                   "1f2e00"
                                                                   "01000000000000000000000000"
                                                                   "d1"
                                                                   "06")
                                                            << false << 0x62 << true << QByteArray();
        QTest::newRow("start linking in group 0x15") << hex("02641515"
                                                            "06")
                + next << false << 0x64 << true << next;
        QTest::newRow("delete record of 15.15.15") << hex("026f15"
                                                          "a2011515150000"
                                                          "00"
                                                          "06")
                + next << false << 0x6F << true << next;
    }
    void shortRefusalOfEveryCommand()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(bool, quiet);
        IIMCommandPtr command = IIMCommand::factory(buffer, quiet);
        QVERIFY(command);
        QTEST(int(command->code()), "code");
        if (auto info = qSharedPointerDynamicCast<GetIMInfo>(command))
            QTEST(info->ack(), "ack");
        else
            QTEST(command->property("ack").toBool(), "ack");
        if (auto send = qSharedPointerDynamicCast<InsteonSend>(command); send && send->ack())
            QCOMPARE(send->command()->toAddress().high(), uchar(0x15));
        QTEST(buffer, "left");
    }

    // The short form is only known as a refusal once the bytes or the quiet line tell: a prefix
    // that may still grow into the full answer is left alone.
    void sendRefusalPrefixWaits_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::newRow("02 62 15") << hex("026215");
        QTest::newRow("02 62 15 and two more") << hex("0262152233");
        QTest::newRow("standard echo one byte short") << hex("02621522330f11ff");
        QTest::newRow("extended echo one byte short") << hex("0262152233"
                                                             "1f2e00"
                                                             "01000000000000000000000000"
                                                             "d1");
        QTest::newRow("manage records one byte short") << hex("026f15a2011515150000"
                                                              "00");
    }
    void sendRefusalPrefixWaits()
    {
        QFETCH(QByteArray, buffer);
        const QByteArray before = buffer;
        QVERIFY(!IIMCommand::factory(buffer));
        QCOMPARE(buffer, before);
        QVERIFY(IIMCommand::awaitsLineQuiet(buffer));
    }

    void standardIsEightBytes()
    {
        InsteonCommand message;
        message.setFlags(0x0F);
        QCOMPARE(InsteonSend(message).toByteArray().size(), 8);
    }

    void settersSignalOnChange()
    {
        StartAllLinking command;
        QSignalSpy spy(&command, &StartAllLinking::groupChanged);
        command.setGroup(0);
        command.setGroup(4);
        command.setGroup(4);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(command.property("code").toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_IIMCommand)
#include "tst_iimcommand.moc"
