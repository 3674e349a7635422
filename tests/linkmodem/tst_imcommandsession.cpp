#include "IMCommandTransactions/genericlistentransaction.h"
#include "IMCommandTransactions/generictransaction.h"
#include "IMCommandTransactions/getimalllinks.h"
#include "IMCommands/alllinkrecordresponse.h"
#include "IMCommands/getiminfo.h"
#include "IMCommands/ledoff.h"
#include "IMCommands/ledon.h"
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

    void elevenNaksFail()
    {
        ModemLink link;
        Outcome first, second;
        link.modem.send(generic(new LedOn, &first));
        link.modem.send(generic(new LedOff, &second));
        QCOMPARE(link.peer.take(2), hex("026d"));
        for (int i = 0; i < 10; ++i) {
            link.peer.write(hex("15"));
            QCOMPARE(link.peer.take(2), hex("026d"));
        }
        link.peer.write(hex("15"));
        QTRY_COMPARE(first.calls, 1);
        QVERIFY(!first.reply);
        QCOMPARE(link.peer.take(2), hex("026e"));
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
        // get-first, then one get-next per record
        QCOMPARE(modem.frames.size(), records + 1);
        QCOMPARE(modem.frames.first(), hex("0269"));
    }

    void walkRestartsAfterInterruption()
    {
        ModemLink link;
        int calls = 0;
        QList<AllLinkRecordPtr> result;
        link.modem.send(new GetIMAllLinks(
            [&](bool, QList<AllLinkRecordPtr> list) {
                ++calls;
                result = list;
            },
            nullptr));
        QCOMPARE(link.peer.take(2), hex("0269"));
        link.peer.write(hex("026906") + hex("0257e201aaaaaa000000"));
        QCOMPARE(link.peer.take(2), hex("026a"));
        QElapsedTimer clock;
        clock.start();
        link.peer.write(hex("0250aabbcc4455660b1100")); // traffic in the middle of the walk
        QCOMPARE(link.peer.take(2, 2000), hex("0269"));
        QVERIFY(clock.elapsed() >= LinkmodemTimings::current().walkRestartMs - 20);
        link.peer.write(hex("026906") + hex("0257e202bbbbbb000000"));
        QCOMPARE(link.peer.take(2), hex("026a"));
        link.peer.write(hex("026a15"));
        QTRY_COMPARE(calls, 1);
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first()->address()->toString(), QStringLiteral("BB.BB.BB"));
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
