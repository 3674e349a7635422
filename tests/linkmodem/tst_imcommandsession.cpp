#include "IMCommandTransactions/genericlistentransaction.h"
#include "IMCommandTransactions/generictransaction.h"
#include "IMCommandTransactions/getimalllinks.h"
#include "IMCommands/alllinkrecordresponse.h"
#include "IMCommands/cancelalllinking.h"
#include "IMCommands/getalllinkrecordforsender.h"
#include "IMCommands/getfirstalllinkrecord.h"
#include "IMCommands/getimconfiguration.h"
#include "IMCommands/getiminfo.h"
#include "IMCommands/getnextalllinkrecord.h"
#include "IMCommands/insteonsend.h"
#include "IMCommands/insteonstandardreceived.h"
#include "IMCommands/ledoff.h"
#include "IMCommands/ledon.h"
#include "IMCommands/managealllinkrecords.h"
#include "IMCommands/resetim.h"
#include "IMCommands/rfsleep.h"
#include "IMCommands/sendalllinkcommand.h"
#include "IMCommands/sethostdevicecat.h"
#include "IMCommands/setimconfiguration.h"
#include "IMCommands/setinsteonackmessagebyte.h"
#include "IMCommands/setinsteonackmessagetwobytes.h"
#include "IMCommands/setinsteonnakmessagebyte.h"
#include "IMCommands/startalllinking.h"
#include "IMCommands/x10send.h"
#include "modememulator.h"
#include "modemlink.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace
{
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

struct Outcome {
    int calls = 0;
    IIMCommandPtr reply;
};

GenericTransaction* generic(IIMCommand* command, Outcome* outcome, int expected = -1, int retries = 2)
{
    return new GenericTransaction(
        command,
        [outcome](IIMCommandPtr reply) {
            ++outcome->calls;
            outcome->reply = reply;
        },
        nullptr, expected, retries, LinkmodemTimings::current().modemCommandMs);
}

// Every command the host can send, each with some non-zero fields.
IIMCommand* hostCommand(int code)
{
    switch (code) {
    case 0x60:
        return new GetIMInfo;
    case 0x61: {
        auto* c = new SendAllLinkCommand;
        c->setGroup(3);
        c->setCommand(0x11);
        c->setBroadcastCommand2(0xFF);
        return c;
    }
    case 0x62: {
        InsteonCommand message;
        message.toAddress().set(0x0A, 0x0B, 0x0C);
        message.setFlags(0x0F);
        message.setCommand1(0x11);
        message.setCommand2(0xFF);
        return new InsteonSend(message);
    }
    case 0x162: { // extended
        InsteonCommand message;
        message.toAddress().set(0x0A, 0x0B, 0x0C);
        message.setFlags(0x1F);
        message.setCommand1(0x2E);
        message.setData(hex("01"));
        return new InsteonSend(message);
    }
    case 0x63: {
        auto* c = new X10Send;
        c->setRawX10(0x66);
        c->setX10Flag(0x80);
        return c;
    }
    case 0x64: {
        auto* c = new StartAllLinking;
        c->setCode(1);
        c->setGroup(5);
        return c;
    }
    case 0x65:
        return new CancelAllLinking;
    case 0x66: {
        auto* c = new SetHostDeviceCat;
        c->setDeviceCat(0x02);
        c->setDeviceSubCat(0x0A);
        c->setFirmwareVersion(0x41);
        return c;
    }
    case 0x67:
        return new ResetIM;
    case 0x68: {
        auto* c = new SetInsteonACKMessageByte;
        c->setCommand2(0x42);
        return c;
    }
    case 0x69:
        return new GetFirstAllLinkRecord;
    case 0x6A:
        return new GetNextAllLinkRecord;
    case 0x6B: {
        auto* c = new SetIMConfiguration;
        c->setFlags(0x40);
        return c;
    }
    case 0x6C:
        return new GetAllLinkRecordForSender;
    case 0x6D:
        return new LedOn;
    case 0x6E:
        return new LedOff;
    case 0x6F: {
        auto* c = new ManageAllLinkRecords;
        c->setControlCode(ManageAllLinkRecords::ControlCodes(0x41));
        c->setFlags(0xA2);
        c->setGroup(1);
        c->setAddress(InsteonAddress(0x11, 0x22, 0x33));
        return c;
    }
    case 0x70: {
        auto* c = new SetInsteonNAKMessageByte;
        c->setCommand2(0x43);
        return c;
    }
    case 0x71: {
        auto* c = new SetInsteonACKMessageTwoBytes;
        c->setCommand1(0x44);
        c->setCommand2(0x45);
        return c;
    }
    case 0x72:
        return new RFSleep;
    case 0x73:
        return new GetIMConfiguration;
    default:
        return nullptr;
    }
}

bool accepted(const IIMCommandPtr& echo)
{
    if (auto info = qSharedPointerDynamicCast<GetIMInfo>(echo))
        return info->ack();
    return echo->property("ack").toBool();
}
}

class tst_IMCommandSession : public QObject
{
    Q_OBJECT
private slots:
    void init() { useTestTimings(); }
    void cleanupTestCase() { LinkmodemTimings::reset(); }

    void pacedOneAtATime()
    {
        ModemLink link;
        Outcome first, second;
        link.modem.send(generic(new LedOn, &first));
        link.modem.send(generic(new LedOff, &second));
        QCOMPARE(link.peer.take(2), hex("026d"));
        // The second command waits for the first one's answer...
        QVERIFY(!link.peer.waitForBytes(1, 100));
        QElapsedTimer clock;
        clock.start();
        link.peer.write(hex("026d06"));
        // ...and then at least the pacing gap after that answer arrived.
        QCOMPARE(link.peer.take(2), hex("026e"));
        QVERIFY2(clock.elapsed() >= 25, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(first.calls, 1);
        QVERIFY(first.reply);
        link.peer.write(hex("026e15"));
        QTRY_COMPARE(second.calls, 1);
        QVERIFY(!qSharedPointerDynamicCast<NakAck>(second.reply)->ack());
    }

    void bareNakResendsWithoutCountingRetry()
    {
        ModemLink link;
        Outcome outcome;
        auto* transaction = generic(new LedOn, &outcome);
        QPointer<GenericTransaction> watch(transaction);
        link.modem.send(transaction);
        QCOMPARE(link.peer.take(2), hex("026d"));
        link.peer.write(hex("15"));
        QCOMPARE(link.peer.take(2), hex("026d"));
        QCOMPARE(watch->retryCount(), 0);
        link.peer.write(hex("026d06"));
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.reply);
    }

    void naksPastTheBoundFail()
    {
        ModemLink link;
        Outcome first, second;
        link.modem.send(generic(new LedOn, &first));
        link.modem.send(generic(new LedOff, &second));
        QCOMPARE(link.peer.take(2), hex("026d"));
        for (int i = 0; i < LinkmodemTimings::current().modemBusyTries; ++i) {
            link.peer.write(hex("15"));
            QCOMPARE(link.peer.take(2), hex("026d"));
        }
        link.peer.write(hex("15"));
        QTRY_COMPARE(first.calls, 1);
        QVERIFY(!first.reply);
        QCOMPARE(link.peer.take(2), hex("026e"));
    }

    // A long busy spell of bare NAKs: each command gets the pause and the whole bound of
    // refusals of its own; the one after starts fresh and is not failed for the first one's.
    void longBusySpellThenSecondCommand()
    {
        useGenerousReplyTimes();
        ModemLink link;
        ModemEmulator modem;
        modem.attach(&link.peer);
        const int bound = LinkmodemTimings::current().modemBusyTries;
        modem.nakNext(25);
        Outcome first, second;
        QElapsedTimer clock;
        clock.start();
        link.modem.send(generic(new LedOn, &first));
        link.modem.send(generic(new LedOff, &second));
        QTRY_COMPARE_WITH_TIMEOUT(second.calls, 1, 20000);
        QCOMPARE(first.calls, 1);
        QVERIFY(!first.reply); // refused past the bound
        QVERIFY(second.reply);
        QVERIFY(accepted(second.reply));
        QCOMPARE(modem.framesWithCode(0x6D).size(), bound + 1);
        QCOMPARE(modem.framesWithCode(0x6E).size(), 25 - bound); // 24 - bound NAKs, then ACK
        // Every refusal but the one past the bound got the pause.
        const int paused = 25 - 1;
        QVERIFY2(clock.elapsed() >= paused * LinkmodemTimings::current().modemBusyPauseMs - 20,
            qPrintable(QString::number(clock.elapsed())));
    }

    void silentModemThreeSendsThenFailure()
    {
        ModemLink link;
        Outcome outcome;
        QElapsedTimer clock;
        clock.start();
        link.modem.send(generic(new LedOn, &outcome, -1, 2));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(link.peer.take(2, 2000), hex("026d"));
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(!outcome.reply);
        QVERIFY(clock.elapsed() >= 3 * LinkmodemTimings::current().modemCommandMs - 50);
        QCOMPARE(link.peer.received(), QByteArray());
    }

    void expectedCode_data()
    {
        QTest::addColumn<int>("expected");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<int>("replyCode");
        QTest::newRow("own echo (0)") << 0 << hex("026d06") << 0x6D;
        QTest::newRow("own echo (-1)") << -1 << hex("026d06") << 0x6D;
        QTest::newRow("first record") << 0x57
                                      << hex("026d06"
                                             "0257e201112233010203")
                                      << 0x57;
    }
    void expectedCode()
    {
        QFETCH(int, expected);
        QFETCH(QByteArray, answers);
        ModemLink link;
        Outcome outcome;
        link.modem.send(generic(new LedOn, &outcome, expected));
        QCOMPARE(link.peer.take(2), hex("026d"));
        link.peer.write(answers);
        QTRY_COMPARE(outcome.calls, 1);
        QTEST(int(outcome.reply->code()), "replyCode");
    }

    void deviceMessageGoesToListeners()
    {
        ModemLink link;
        Outcome outcome;
        int heard = 0;
        link.modem.listen(IMCommandTransaction::makePtr(new GenericListenTransaction(
            0x50,
            [&heard](IIMCommandPtr) {
                ++heard;
                return false;
            },
            nullptr)));
        link.modem.send(generic(new GetIMInfo, &outcome));
        QCOMPARE(link.peer.take(2), hex("0260"));
        link.peer.write(hex("0250aabbcc4455660b1100"));
        QTRY_COMPARE(heard, 1);
        QCOMPARE(outcome.calls, 0);
        link.peer.write(hex("0260445566031"
                            "59b06"));
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(qSharedPointerDynamicCast<GetIMInfo>(outcome.reply));
    }

    // The modem's answer to every host command, accepted (echo and ACK) and refused (the
    // documented NAK form, shorter for the queries), followed in the same read by a device
    // message; delivered as one read and byte by byte, the next command sent meanwhile.
    void echoFormsOfEveryCommand_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("byteByByte");
        const int codes[] = { 0x60, 0x61, 0x62, 0x162, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B,
            0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73 };
        for (int code : codes) {
            for (bool refused : { false, true }) {
                for (bool byteByByte : { false, true }) {
                    QTest::addRow("%s%02X %s, %s", code > 0xFF ? "extended " : "", code & 0xFF,
                        refused ? "NAK" : "ACK", byteByByte ? "byte by byte" : "one read")
                        << code << refused << byteByByte;
                }
            }
        }
    }
    void echoFormsOfEveryCommand()
    {
        QFETCH(int, code);
        QFETCH(bool, refused);
        QFETCH(bool, byteByByte);
        // Long enough that no answer delivered byte by byte on a busy machine meets a time-out:
        // every send seen here is one the test caused.
        LinkmodemTimings::current().modemCommandMs = 10000;
        ModemLink link;
        ModemEmulator modem;
        modem.attach(&link.peer);
        modem.linkTable.append(ModemEmulator::record(0xE2, 1, hex("112233")));
        // The modem takes a group command only for a group it controls.
        if (code == 0x61)
            modem.linkTable.append(ModemEmulator::record(0xE2, 3, hex("112233")));
        // The record behind an accepted get-first/next, and a group command's clean-up reports,
        // stay out of the way.
        modem.replyDelayMs = 5000;
        QList<IIMCommandPtr> messages;
        int bareNaks = 0;
        link.modem.listen(IMCommandTransaction::makePtr(new GenericListenTransaction(
            -1,
            [&](IIMCommandPtr command) {
                if (command->code() == 0x50)
                    messages << command;
                else if (command->code() == 0x15)
                    ++bareNaks;
                return false;
            },
            nullptr)));

        IIMCommand* command = hostCommand(code);
        const QByteArray sent = command->toByteArray();
        Outcome outcome, follower;
        if (refused)
            modem.refuseNext(1);
        modem.holdNextAnswer();
        link.modem.send(generic(command, &outcome));
        link.modem.send(generic(new LedOn, &follower));
        QTRY_COMPARE(modem.frames.size(), 1);
        QCOMPARE(modem.frames.at(0), sent);
        const QByteArray echo = modem.takeHeld();
        QCOMPARE(echo.right(1), refused ? hex("15") : hex("06"));
        const QByteArray message = modem.standardMessage(hex("aabbcc"), 0x2B, 0x11, 0xFF);
        const QByteArray stream = echo + message;
        if (byteByByte) {
            // On a slow line the next command goes out while the message is still arriving:
            // here always, after its eighth byte. The modem sends that command's echo only
            // after the message (its output is one stream), never inside it.
            const int pause = echo.size() + 8;
            for (int i = 0; i < stream.size(); ++i) {
                modem.write(stream.mid(i, 1));
                QVERIFY(link.waitForRead(i + 1));
                if (i + 1 == pause)
                    QTRY_COMPARE(modem.frames.size(), 2);
            }
        } else {
            modem.write(stream);
            QVERIFY(link.waitForRead(stream.size()));
        }
        modem.releaseLine();

        // The answer reaches the command's transaction once, as accepted or refused...
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.reply);
        QCOMPARE(int(outcome.reply->code()), code & 0xFF);
        QCOMPARE(accepted(outcome.reply), !refused);
        // ...the message behind it is still read...
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(qSharedPointerDynamicCast<InsteonStandardReceived>(messages.at(0))->message().command1(),
            uchar(0x11));
        // ...and the next command goes out once, its answer taken as such: nothing is left over
        // to pass for a refusal of it.
        QTRY_COMPARE(follower.calls, 1);
        QVERIFY(follower.reply && accepted(follower.reply));
        QSignalSpy more(&modem, &ModemEmulator::frameReceived);
        QVERIFY(!more.wait(100));
        QCOMPARE(modem.frames, (QList<QByteArray> { sent, hex("026d") }));
        QCOMPARE(bareNaks, 0);
    }

    void walk_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("empty table") << 0;
        QTest::newRow("three records") << 3;
    }
    void walk()
    {
        QFETCH(int, records);
        PtyPeer* peer = nullptr;
        ModemLink link;
        peer = &link.peer;
        ModemEmulator modem;
        modem.attach(peer);
        for (int i = 0; i < records; ++i)
            modem.linkTable.append(ModemEmulator::record(0xE2, uchar(i + 1), hex("112233")));
        bool ok = false;
        QList<AllLinkRecordPtr> result;
        int calls = 0;
        link.modem.send(new GetIMAllLinks(
            [&](bool success, QList<AllLinkRecordPtr> list) {
                ++calls;
                ok = success;
                result = list;
            },
            nullptr));
        QTRY_COMPARE(calls, 1);
        QVERIFY(ok);
        QCOMPARE(result.size(), records);
        for (int i = 0; i < records; ++i)
            QCOMPARE(int(result.at(i)->group()), i + 1);
        // get-first, then one get-next per record; the end ("no more records", which a busy
        // modem also answers) is asked again the bound's number of times before it counts.
        const int confirms = LinkmodemTimings::current().walkEndConfirms;
        QCOMPARE(modem.frames.size(), records + 1 + confirms);
        QCOMPARE(modem.frames.first(), hex("0269"));
        for (int i = 1; i <= confirms; ++i)
            QCOMPARE(modem.frames.at(records + i), modem.frames.at(records));
    }

    // The guide has the modem pass device messages, X10, button events and clean-up reports at
    // any time: they go to the listeners beside the walk, which goes on. A doubled echo or record
    // is ignored. Only a change of the table itself (a linking completed) starts the walk over.
    void walkWithTrafficBeside_data()
    {
        QTest::addColumn<QByteArray>("between");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("standard message") << hex("0250aabbcc4455660b1100") << false;
        QTest::newRow("extended message") << hex("0251aabbcc445566112e00") + QByteArray(14, '\0') << false;
        QTest::newRow("X10 received") << hex("02526680") << false;
        QTest::newRow("button event") << hex("025402") << false;
        QTest::newRow("clean-up status report") << hex("025806") << false;
        QTest::newRow("clean-up failure") << hex("02560111aabbcc") << false;
        QTest::newRow("repeated echo") << hex("026906") << false;
        QTest::newRow("repeated record") << hex("0257e201aaaaaa000000") << false;
        QTest::newRow("linking completed") << hex("02530101ccccdd012041") << true;
    }

    void walkWithTrafficBeside()
    {
        QFETCH(QByteArray, between);
        QFETCH(bool, restarts);
        ModemLink link;
        int calls = 0;
        QList<AllLinkRecordPtr> result;
        int heard = 0;
        link.modem.listen(IMCommandTransaction::makePtr(new GenericListenTransaction(
            uchar(between.at(1)),
            [&heard](IIMCommandPtr) {
                ++heard;
                return false;
            },
            nullptr)));
        link.modem.send(new GetIMAllLinks(
            [&](bool, QList<AllLinkRecordPtr> list) {
                ++calls;
                result = list;
            },
            nullptr));
        QCOMPARE(link.peer.take(2), hex("0269"));
        link.peer.write(hex("026906") + hex("0257e201aaaaaa000000"));
        QCOMPARE(link.peer.take(2), hex("026a"));
        link.peer.write(between);
        if (restarts) {
            QCOMPARE(link.peer.take(2, 2000), hex("0269"));
            link.peer.write(hex("026906") + hex("0257e201aaaaaa000000"));
            QCOMPARE(link.peer.take(2), hex("026a"));
        }
        link.peer.write(hex("026a06") + hex("0257e202bbbbbb000000"));
        QCOMPARE(link.peer.take(2), hex("026a"));
        for (int i = 0; i < LinkmodemTimings::current().walkEndConfirms; ++i) {
            link.peer.write(hex("026a15"));
            QCOMPARE(link.peer.take(2), hex("026a")); // the end, asked again
        }
        link.peer.write(hex("026a15"));
        QTRY_COMPARE(calls, 1);
        QCOMPARE(result.size(), 2);
        QCOMPARE(result.at(0)->address()->toString(), QStringLiteral("AA.AA.AA"));
        QCOMPARE(result.at(1)->address()->toString(), QStringLiteral("BB.BB.BB"));
        if (uchar(between.at(1)) < 0x57)
            QTRY_COMPARE(heard, 1);
    }

    void walkFailsAfterTwoSilentSteps()
    {
        ModemLink link;
        int calls = 0;
        bool ok = true;
        link.modem.send(new GetIMAllLinks(
            [&](bool success, QList<AllLinkRecordPtr>) {
                ++calls;
                ok = success;
            },
            nullptr));
        QCOMPARE(link.peer.take(2), hex("0269"));
        QCOMPARE(link.peer.take(2, 2000), hex("0269"));
        QTRY_COMPARE(calls, 1);
        QVERIFY(!ok);
    }

    void clearCallsQueuedOnce()
    {
        ModemLink link;
        Outcome first, second;
        link.modem.send(generic(new LedOn, &first));
        link.modem.send(generic(new LedOff, &second));
        QCOMPARE(link.peer.take(2), hex("026d"));
        link.modem.clear();
        QCOMPARE(first.calls, 1);
        QCOMPARE(second.calls, 1);
        QVERIFY(!first.reply && !second.reply);
        link.peer.write(hex("026d06"));
        QTest::qWait(LinkmodemTimings::current().modemCommandMs + 100);
        QCOMPARE(first.calls, 1);
        QCOMPARE(second.calls, 1);
        QVERIFY(!link.modem.current());
    }

    void doneFromStaleTransactionIgnored()
    {
        IMCommandSession session;
        Outcome outcome;
        auto* stale = generic(new LedOn, &outcome);
        QTest::ignoreMessage(QtDebugMsg, "CommandSession::transactionDone / from wrong transaction!");
        session.transactionDone(stale);
        QVERIFY(!session.current());
        delete stale;
    }
};

QTEST_GUILESS_MAIN(tst_IMCommandSession)
#include "tst_imcommandsession.moc"
