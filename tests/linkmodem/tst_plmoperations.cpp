/*
 * Runs the modem controller fixture.plm against an emulated modem and compares what it sends,
 * answers and remembers. A test usually fills the emulator's link table and devices before
 * fixture.start(), because starting reads them, and then calls the controller directly or hands it
 * a serialized request through receivePlmMessage. Results are seen in callbacks, in the frames the
 * emulator recorded, and in the transmitPlmMessage signals that the helpers decode. The timings
 * behind LinkmodemTimings::current() are shared by all tests, so init() sets them anew before a
 * test changes them.
 */
#include "plmfixture.h"
#include "profilebridge.h"

#include <QElapsedTimer>

namespace
{
// Raw address bytes as they stand inside a frame. AddressA below is the same address as A in the
// form the controller's methods take, so the two must be changed together.
const QByteArray A = QByteArray::fromHex("112233");
const QByteArray B = QByteArray::fromHex("778899");
const InsteonAddress AddressA(0x11, 0x22, 0x33);

// The fields stand in the order they follow the kind in a status message.
struct Status {
    qint32 id = -1;
    QString text;
};

// The status messages and device-message answers the controller sent to the front end.
QList<Status> statuses(const QSignalSpy& spy)
{
    QList<Status> found;
    for (const QList<QVariant>& call : spy) {
        // The message bytes are the signal's second argument, hence index 1.
        QByteArray bytes = call.at(1).toByteArray();
        auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
        qint32 kind = -1;
        *stream >> kind;
        // Other kinds are skipped with their fields unread. That is why the tests wait on
        // statuses(...).size() and not on the spy's own count, which other messages would raise
        // too.
        if (kind != PLM::MSG_STATUS)
            continue;
        Status status;
        *stream >> status.id >> status.text;
        found.append(status);
    }
    return found;
}

// One answer to MSG_SEND_INSTEON. The id is the number the request carried, which ties the answer
// to its question.
struct Answer {
    bool ok = false;
    InsteonCommand reply;
    qint64 id = 0;
};

QList<Answer> answers(const QSignalSpy& spy)
{
    QList<Answer> found;
    for (const QList<QVariant>& call : spy) {
        QByteArray bytes = call.at(1).toByteArray();
        auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
        qint32 kind = -1;
        *stream >> kind;
        if (kind != PLM::MSG_SEND_INSTEON_ANSWER)
            continue;
        // The read order is the wire order: ok, reply, id. Swapping two of them would still
        // compile and decode garbage.
        Answer answer;
        *stream >> answer.ok >> answer.reply >> answer.id;
        found.append(answer);
    }
    return found;
}

// Picks the sends to one device. In 02 62 11 22 33 0f 11 ff the three bytes from index 2 are 11 22
// 33. A group send such as 02 62 00 00 03 cf 11 00 has 00 00 03 there and so is not counted for a
// device.
QList<QByteArray> deviceFrames(const ModemEmulator& modem, const QByteArray& to)
{
    QList<QByteArray> found;
    for (const QByteArray& frame : modem.framesWithCode(0x62)) {
        if (frame.mid(2, 3) == to)
            found.append(frame);
    }
    return found;
}

// Builds a front end request: the kind as qint32, then whatever the callback streams. The callback
// runs before this returns, so lambdas passed in may capture locals by reference. The integer
// widths they stream must be those the controller reads.
QByteArray request(qint32 kind, const std::function<void(QDataStream&)>& fields)
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << kind;
    fields(*stream);
    return bytes;
}
}

// Qt Test runs the private slots as tests. A slot ending in _data runs first and supplies the rows
// for the test of the same name.
class tst_PLMOperations : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so a bound or pause changed by one row does not
    // reach the next.
    void init() { useTestTimings(); }
    void cleanupTestCase() { LinkmodemTimings::reset(); }

    void allLinkCleansUpInTableOrder()
    {
        // A list and not a flag, so that the number of callback calls can be compared as well as
        // their outcome.
        QList<bool> results;
        SerialModem fixture;
        // B is in the table twice, but only its second record is in group 3. The group 1 record
        // between the two group 3 members must yield no frame.
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 3, A) << ModemEmulator::record(0xE2, 1, B)
                                << ModemEmulator::record(0xE2, 3, B);
        fixture.modem.addDevice(A);
        fixture.modem.addDevice(B);
        QVERIFY(fixture.start());
        // Empties the record of frames, so that the ones sent while starting do not count below.
        fixture.modem.takeFrames();
        fixture.plm.allLink(0x11, 3, [&results](bool ok) { results.append(ok); });
        QTRY_COMPARE(results, QList<bool> { true });
        const QList<QByteArray> sent = fixture.modem.framesWithCode(0x62);
        QCOMPARE(sent.size(), 3);
        // The group send comes first, with the group number 03 in the last address byte. The two
        // clean-ups then address A and B in table order and carry the group as their second
        // command byte: 11 03.
        QCOMPARE(sent.at(0), hexBytes("0262000003cf1100"));
        QCOMPARE(sent.at(1), hexBytes("02621122334f1103"));
        QCOMPARE(sent.at(2), hexBytes("02627788994f1103"));
    }

    void allLinkStopsAtSilentDevice()
    {
        QList<bool> results;
        SerialModem fixture;
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 3, A) << ModemEmulator::record(0xE2, 3, B);
        fixture.modem.addDevice(A).silent = true;
        // B is present and would answer, so the zero frames to B show that the controller stopped
        // and not that B was out of reach.
        fixture.modem.addDevice(B);
        QVERIFY(fixture.start());
        fixture.plm.allLink(0x13, 3, [&results](bool ok) { results.append(ok); });
        QTRY_COMPARE_WITH_TIMEOUT(results, QList<bool> { false }, 10000);
        // One send and two retries to the silent device, then allLink gives up.
        QCOMPARE(deviceFrames(fixture.modem, A).size(), 3);
        QCOMPARE(deviceFrames(fixture.modem, B).size(), 0);
    }

    // A group without members: nothing to reach, so nothing is sent and the answer comes once.
    void allLinkOnEmptyGroupAnswersOnce()
    {
        QList<bool> results;
        SerialModem fixture;
        QVERIFY(fixture.start());
        fixture.modem.takeFrames();
        fixture.plm.allLink(0x11, 9, [&results](bool ok) { results.append(ok); });
        // A plain QCOMPARE without waiting: the callback has already run when allLink returns.
        QCOMPARE(results, QList<bool> { false });
        // qWaitFor returns false when its 500 ms pass without the condition coming true, so the
        // test passes only if no second answer and no frame turn up in that time.
        QVERIFY(
            !QTest::qWaitFor([&]() { return results.size() > 1 || !fixture.modem.frames.isEmpty(); }, 500));
        QCOMPARE(fixture.modem.frames, QList<QByteArray>());
    }

    void deleteBothRolesRestoresTheOther()
    {
        QList<bool> results;
        SerialModem fixture;
        // Two records for the same device and group that differ in role (0xE2 and 0xA2) and in
        // their data bytes. The data let the comparison below show that the responder record came
        // back with its own 4, 5, 6.
        const QByteArray controller = ModemEmulator::record(0xE2, 1, A, 1, 2, 3);
        const QByteArray responder = ModemEmulator::record(0xA2, 1, A, 4, 5, 6);
        fixture.modem.linkTable << controller << responder;
        QVERIFY(fixture.start());
        fixture.modem.takeFrames();
        // Created after the start, so the signal from starting is not counted and the one expected
        // below belongs to the re-read.
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        fixture.plm.deleteIMAllLinkRecord(AddressA, 1, true, [&results](bool ok) { results.append(ok); });
        QTRY_COMPARE(results, QList<bool> { true });
        QTRY_COMPARE(ready.count(), 1); // the modem is read again
        QList<int> controlCodes;
        for (const QByteArray& frame : fixture.modem.framesWithCode(0x6F))
            controlCodes.append(uchar(frame.at(2)));
        // The delete code 0x80 goes out three times, one more than the two matching records,
        // before 0x41 writes the responder record back. The write has to come last, or a later
        // delete could take it away again.
        QCOMPARE(controlCodes, (QList<int> { 0x80, 0x80, 0x80, 0x41 }));
        QCOMPARE(fixture.modem.linkTable, QList<QByteArray> { responder });
        QCOMPARE(fixture.plm.allLinks().size(), 1);
        QVERIFY(!fixture.plm.allLinks().first()->isController());
    }

    void linkingMode()
    {
        SerialModem fixture;
        QVERIFY(fixture.start());
        // A modem that refuses past the busy bound: linking mode is not on, and not shown on.
        LinkmodemTimings::current().modemBusyTries = 1;
        // One try more than the first send makes two sends, and both are refused, so the bound is
        // used up exactly. A third refusal would be left over for the start request further down.
        fixture.modem.refuseNext(2);
        QList<bool> started;
        fixture.plm.startAllLink(1, 5, [&started](bool ok) { started.append(ok); });
        QTRY_COMPARE(started, QList<bool> { false });
        QCOMPARE(fixture.modem.framesWithCode(0x64).size(), 2);
        QVERIFY(!fixture.plm.isAllLinking());
        // A newly built LinkmodemTimings holds the default number of tries, which replaces the 1
        // set above for the rest of the test.
        LinkmodemTimings::current().modemBusyTries = LinkmodemTimings().modemBusyTries;
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        fixture.plm.receivePlmMessage(
            request(PLM::MSG_START_ALLLINK, [](QDataStream& s) { s << qint32(1) << qint32(5); }));
        QTRY_VERIFY(fixture.plm.isAllLinking());
        // The two qint32 fields of the request, 1 and 5, each become one byte of the frame.
        QCOMPARE(fixture.modem.framesWithCode(0x64).last(), hexBytes("02640105"));
        QTRY_VERIFY(!messages.isEmpty()); // the new state reaches the front end
        fixture.plm.receivePlmMessage(request(PLM::MSG_CANCEL_ALLLINK, [](QDataStream&) {}));
        QTRY_VERIFY(!fixture.plm.isAllLinking());

        // Linking is turned on again, this time without a callback, to see it ended by the modem's
        // own report and not by a cancel.
        fixture.plm.startAllLink(1, 5);
        QTRY_VERIFY(fixture.plm.isAllLinking());
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        // Unsolicited bytes from the modem. They carry the 01 05 of the start above and the
        // address of A. The controller leaves linking mode and reads the modem again, which the
        // ready spy counts.
        fixture.modem.write(hexBytes("02530105112233012041")); // linking completed
        QTRY_VERIFY(!fixture.plm.isAllLinking());
        QTRY_COMPARE(ready.count(), 1);
    }

    // The guide: a modem that is not ready answers NAK, and the command is to be sent again.
    // Start and cancel of linking mode are safe to repeat: each is sent again after a pause
    // until the modem takes it, and the front end is told the state the modem is really in.
    void linkingUnderBusyModem_data()
    {
        // code is the command held busy, form the shape of the refusal and times the number of
        // refusals. taken says whether the command gets through. The enum travels as int and is
        // cast back in the test.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("taken");
        const int shortForm = int(ModemEmulator::Refusal::Short);
        const int echo = int(ModemEmulator::Refusal::Echo);
        const int bare = int(ModemEmulator::Refusal::Bare);
        // The test allows six repeats after the first send. Up to five refusals are therefore
        // outlasted, while 50 are more than the seven sends can use up.
        QTest::newRow("start, not ready once") << 0x64 << shortForm << 1 << true;
        QTest::newRow("start, not ready five times") << 0x64 << echo << 5 << true;
        QTest::newRow("start, bare NAK three times") << 0x64 << bare << 3 << true;
        QTest::newRow("start, busy past the bound") << 0x64 << shortForm << 50 << false;
        QTest::newRow("cancel, not ready once") << 0x65 << shortForm << 1 << true;
        QTest::newRow("cancel, not ready five times") << 0x65 << shortForm << 5 << true;
        QTest::newRow("cancel, bare NAK three times") << 0x65 << bare << 3 << true;
        QTest::newRow("cancel, busy past the bound") << 0x65 << shortForm << 50 << false;
    }
    void linkingUnderBusyModem()
    {
        useGenerousReplyTimes();
        QFETCH(int, code);
        QFETCH(int, form);
        QFETCH(int, times);
        QFETCH(bool, taken);
        LinkmodemTimings::current().modemBusyTries = 6;
        SerialModem fixture;
        QVERIFY(fixture.start());
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        const auto start = [&fixture]() {
            fixture.plm.receivePlmMessage(
                request(PLM::MSG_START_ALLLINK, [](QDataStream& s) { s << qint32(1) << qint32(2); }));
        };
        // A cancel needs linking mode to be on first. Both the modem's state and the start's own
        // status message are awaited, because a late status from the start would otherwise be
        // taken for the answer to the cancel.
        if (code == 0x65) {
            start();
            QTRY_VERIFY(fixture.modem.linking);
            QTRY_COMPARE(statuses(messages).size(), 1);
        }
        fixture.modem.busyEach(uchar(code), times, ModemEmulator::Refusal(form));
        if (code == 0x64)
            start();
        else
            fixture.plm.receivePlmMessage(request(PLM::MSG_CANCEL_ALLLINK, [](QDataStream&) {}));
        // In the cancel rows the start has already produced one status, so the one under test is
        // the second.
        const int before = code == 0x65 ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(statuses(messages).size(), before + 1, 10000);
        const Status status = statuses(messages).last();
        QCOMPARE(status.id, qint32(taken ? PLM::STATUS_SUCCESS : PLM::STATUS_FAILURE));
        // Linking is on after a start that was taken or a cancel that was not. For a cancel past
        // the bound this is (false) == false, which is true: the modem is still linking.
        const bool linking = (code == 0x64) == taken;
        QCOMPARE(fixture.modem.linking, linking); // what the modem really does...
        QCOMPARE(fixture.plm.isAllLinking(), linking); // ...is what the front end is shown
        QVERIFY2(status.text.contains(linking ? QLatin1String(" linking") : QLatin1String("not linking"))
                || (taken && status.text.contains(QLatin1String("cancelled")))
                || (taken && status.text.contains(QLatin1String("started"))),
            qPrintable(status.text));
        const int bound = LinkmodemTimings::current().modemBusyTries;
        const int sent = fixture.modem.framesWithCode(uchar(code)).size() - (code == 0x65 ? 0 : 0);
        // Five refusals give six frames, five refused and one taken. Past the bound there are
        // seven, the first send and six repeats.
        QCOMPARE(sent, taken ? times + 1 : bound + 1);
    }

    // Manage All-Link Record under a busy modem. Add or modify (0x40, 0x41) is sent again until
    // the modem takes it; a write it never takes is reported. Delete (0x80) answered NAK may be
    // "no such record" or "not ready": only the table read back tells, and success is reported
    // only when it shows the records gone; the other role's record is written back.
    void linkWritesUnderBusyModem_data()
    {
        // remove chooses between delete and add, and times is the number of refusals at each
        // write. busyWalk also makes the modem busy while the table is read back. taken is the
        // expected outcome.
        QTest::addColumn<bool>("remove");
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("busyWalk");
        QTest::addColumn<bool>("taken");
        const int shortForm = int(ModemEmulator::Refusal::Short);
        const int echo = int(ModemEmulator::Refusal::Echo);
        const int bare = int(ModemEmulator::Refusal::Bare);
        QTest::newRow("add, not ready once") << false << echo << 1 << false << true;
        QTest::newRow("add, not ready four times") << false << shortForm << 4 << false << true;
        QTest::newRow("add, bare NAK twice") << false << bare << 2 << false << true;
        QTest::newRow("add, busy past the bound") << false << echo << 50 << false << false;
        QTest::newRow("delete, not ready once at each step") << true << echo << 1 << false << true;
        QTest::newRow("delete, not ready three times at each step")
            << true << shortForm << 3 << false << true;
        QTest::newRow("delete, busy at every step of the read back too") << true << echo << 2 << true << true;
        QTest::newRow("delete, bare NAK twice at each step") << true << bare << 2 << false << true;
        QTest::newRow("delete, busy past the bound") << true << echo << 50 << false << false;
    }
    void linkWritesUnderBusyModem()
    {
        useGenerousReplyTimes();
        QFETCH(bool, remove);
        QFETCH(int, form);
        QFETCH(int, times);
        QFETCH(bool, busyWalk);
        QFETCH(bool, taken);
        // Five repeats after the first send. The rows with one to four refusals stay within that,
        // and those with 50 do not.
        LinkmodemTimings::current().modemBusyTries = 5;
        SerialModem fixture;
        const QByteArray controller = ModemEmulator::record(0xE2, 1, A, 1, 2, 3);
        const QByteArray responder = ModemEmulator::record(0xA2, 1, A, 4, 5, 6);
        // Same group as the records of A but another device: deleting A's link must leave this one
        // alone.
        const QByteArray other = ModemEmulator::record(0xE2, 1, B);
        fixture.modem.linkTable << controller << responder << other;
        // The modem is made busy only after the start, so the first reading of the table is
        // undisturbed and the controller begins with all three records.
        QVERIFY(fixture.start());
        const QList<QByteArray> before = fixture.modem.linkTable;
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        fixture.modem.busyEach(0x6F, times, ModemEmulator::Refusal(form));
        if (busyWalk) {
            // Get First (0x69) and Get Next (0x6A) are refused twice each, so reading the table
            // back after the delete has to outlast refusals as well.
            fixture.modem.busyEach(0x69, 2);
            fixture.modem.busyEach(0x6A, 2);
        }
        // Group 4 is not in the table yet, so a write that is taken appends a fourth record.
        const QByteArray added = ModemEmulator::record(0xE2, 4, A, 7, 8, 9);
        if (remove) {
            // Address, group as quint8, then true for the controller role, in the order and widths
            // the controller reads.
            fixture.plm.receivePlmMessage(request(
                PLM::MSG_DELETE_IM_ALLLINK, [](QDataStream& s) { s << AddressA << quint8(1) << true; }));
        } else {
            auto record = AllLinkRecordPtr::create();
            record->fromByteArray(added, 0);
            // The message begins with the number of records, here one, followed by the record
            // itself.
            fixture.plm.receivePlmMessage(request(
                PLM::MSG_UPDATE_IM_ALLLINKS, [&record](QDataStream& s) { s << qint32(1) << record; }));
        }
        QTRY_COMPARE_WITH_TIMEOUT(statuses(messages).size(), 1, 20000);
        const Status status = statuses(messages).first();
        QCOMPARE(status.id, qint32(taken ? PLM::STATUS_SUCCESS : PLM::STATUS_FAILURE));
        // If the write is not taken, the table must stay exactly as it was, for a delete with both
        // of A's records.
        QList<QByteArray> expected = before;
        if (taken && remove) {
            expected.removeOne(controller);
            // the responder record went with the delete and was written back
            expected.removeOne(responder);
            // Order counts in the comparison. From controller, responder, other the delete leaves
            // other, responder, because the record written back goes to the end.
            expected.append(responder);
        } else if (taken) {
            expected.append(added);
        }
        QCOMPARE(fixture.modem.linkTable, expected);
        if (taken) {
            // The modem is read again, and no device still in its table is dropped.
            QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 20000);
            // Two devices in both cases. After an add, the new record belongs to the already known
            // A. After a delete, A is still listed through its responder record and B through its
            // own.
            QCOMPARE(fixture.plm.devices().size(), 2);
            QCOMPARE(fixture.plm.allLinks().size(), expected.size());
        }
    }

    void resetReadsTheModemAgain()
    {
        SerialModem fixture;
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, A);
        QVERIFY(fixture.start());
        // Shows that there was a device to lose, so the empty lists at the end come from the
        // reset.
        QCOMPARE(fixture.plm.devices().size(), 1);
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        fixture.plm.receivePlmMessage(request(PLM::MSG_RESET_IM, [](QDataStream&) {}));
        // wait() sees only signals emitted after it is called, so the re-read has to finish in the
        // event loop and not inside receivePlmMessage.
        QVERIFY(ready.wait(5000));
        QVERIFY(fixture.plm.devices().isEmpty());
        QVERIFY(fixture.plm.allLinks().isEmpty());
    }

    void deviceQueries()
    {
        SerialModem fixture;
        ModemEmulator::Device& device = fixture.modem.addDevice(A);
        device.engine = 2;
        device.cat = 0x02;
        device.subCat = 0x2A;
        device.firmware = 0x45;
        QVERIFY(fixture.start());

        // Stays empty until the callback runs, which gives QTRY_COMPARE something to wait for. The
        // two flags are stored as 1 and 1 ahead of the three identity bytes.
        QList<int> identity;
        fixture.plm.idRequest(
            AddressA, [&identity](bool ok, bool answered, uchar cat, uchar subCat, uchar firmware) {
                identity = { ok, answered, cat, subCat, firmware };
            });
        QTRY_COMPARE(identity, (QList<int> { 1, 1, 0x02, 0x2A, 0x45 }));

        // -1 means no answer yet and -2 a failed query, so a failure shows as such and not as a
        // time-out.
        int engine = -1;
        fixture.plm.getEngine(AddressA, [&engine](bool ok, uchar value) { engine = ok ? value : -2; });
        // The device's own number is 2 and the controller reports 3, one higher. The older device
        // test pairs the numbers in the same way: 0 at the device, 1 in setEngine.
        QTRY_COMPARE(engine, 3);

        QList<bool> pings;
        fixture.plm.ping(AddressA, [&pings, &fixture](bool ok, IInsteonStateChange* change) {
            pings.append(ok);
            // The cast gives both sides the same pointer type, which QCOMPARE needs. If it fails,
            // it leaves only this lambda, but the test is still marked as failed.
            QCOMPARE(change, static_cast<IInsteonStateChange*>(&fixture.plm));
        });
        QTRY_COMPARE(pings, QList<bool> { true });
        // device refers to the emulator's own entry, so the change takes effect for the next
        // message.
        device.silent = true;
        fixture.plm.ping(AddressA, [&pings](bool ok, IInsteonStateChange*) { pings.append(ok); });
        QTRY_COMPARE_WITH_TIMEOUT(pings, (QList<bool> { true, false }), 10000);
        // Identity, engine and the first ping took one frame each. The ping to the silent device
        // took three, one send and two retries.
        QCOMPARE(deviceFrames(fixture.modem, A).size(), 3 + 3);
    }

    // A device that refuses (its reply carries the NAK bits) has answered: the query ends at
    // once with the refusal, without waiting out its time-out and trying again.
    void deviceNakEndsTheExchange_data()
    {
        // The command byte, which both selects the call to make and is looked for in the frame
        // that was sent.
        QTest::addColumn<int>("query");
        QTest::newRow("engine version") << 0x0D;
        QTest::newRow("identity") << 0x10;
        QTest::newRow("ping") << 0x0F;
    }
    void deviceNakEndsTheExchange()
    {
        QFETCH(int, query);
        SerialModem fixture;
        fixture.modem.addDevice(A).naksAll = true;
        QVERIFY(fixture.start());
        fixture.modem.takeFrames();
        QList<bool> results;
        QElapsedTimer clock;
        // Started right before the query, so that the time spent on starting the fixture stays out
        // of the measurement.
        clock.start();
        if (query == 0x0D)
            fixture.plm.getEngine(AddressA, [&results](bool ok, uchar) { results.append(ok); });
        else if (query == 0x10)
            fixture.plm.idRequest(
                AddressA, [&results](bool ok, bool, uchar, uchar, uchar) { results.append(ok); });
        else
            fixture.plm.ping(AddressA, [&results](bool ok, IInsteonStateChange*) { results.append(ok); });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 5000);
        QCOMPARE(results, QList<bool> { false });
        // Ending in less than one reply time-out shows that not even the first one was waited out.
        QVERIFY2(clock.elapsed() < LinkmodemTimings::current().deviceReplyMs,
            qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(deviceFrames(fixture.modem, A).size(), 1);
        // Index 6 is the first command byte, after 02 62, three address bytes and the flags.
        QCOMPARE(uchar(deviceFrames(fixture.modem, A).first().at(6)), uchar(query));
    }

    // The guide: a modem that is not ready answers with NAK (the echo ending in NAK, its short
    // form 02 62 15, or a bare 0x15) and the command is to be sent again. The ON goes out again
    // after a pause each time, none of these refusals counts as a try of the message itself, and
    // it reaches the dimmer; only a modem that stays busy past its own bound loses it.
    void busyModemKeepsTheCommand_data()
    {
        // refusal names the form of the refusal, times how often it is given. delivered tells
        // whether the ON should still arrive.
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("echo and NAK three times") << "echo" << 3 << true;
        QTest::newRow("echo and NAK six times") << "echo" << 6 << true;
        QTest::newRow("short form once") << "short" << 1 << true;
        QTest::newRow("short form four times") << "short" << 4 << true;
        QTest::newRow("bare NAK three times") << "bare" << 3 << true;
        // Past the bound, the refusals use up the message's own two retries.
        QTest::newRow("busy past the bound") << "echo" << 11 << false;
    }
    void busyModemKeepsTheCommand()
    {
        QFETCH(QString, refusal);
        QFETCH(int, times);
        QFETCH(bool, delivered);
        // The check of the elapsed time below repeats this 150 as a literal, so the two must
        // change together.
        LinkmodemTimings::current().modemBusyPauseMs = 150;
        // Eight repeats for a busy modem. The rows with up to six refusals remain within them, and
        // the row with eleven goes past.
        LinkmodemTimings::current().modemBusyTries = 8;
        SerialModem fixture;
        fixture.modem.replyDelayMs = 1;
        ModemEmulator::Device& dimmer = fixture.modem.addDevice(A);
        QVERIFY(fixture.start());
        fixture.modem.takeFrames();
        // Each form has its own counter in the emulator: the echo ending in NAK, the short form,
        // or the bare byte.
        if (refusal == QLatin1String("echo"))
            fixture.modem.refuseNext(times);
        else if (refusal == QLatin1String("short"))
            fixture.modem.refuseShortNext(times);
        else
            fixture.modem.nakNext(times);
        QList<bool> results;
        QElapsedTimer clock;
        clock.start();
        // The callback is called with ok false when the command is given up, and otherwise with a
        // reply to judge. WAIT keeps the command open for a further reply, DONE ends it. The
        // failure test comes first, since there is then no reply to look at.
        fixture.plm.sendInsteonCommand(
            InsteonCommand::direct(AddressA, 0x11, 0xFF), [&results](bool ok, const InsteonCommand& reply) {
                if (!ok) {
                    results.append(false);
                    return DONE;
                }
                if (reply.fromAddress() != AddressA || reply.command1() != 0x11 || !reply.isAck())
                    return WAIT;
                results.append(true);
                return DONE;
            });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(results.first(), delivered);
        const QList<QByteArray> sent = deviceFrames(fixture.modem, A);
        // Three refusals give four frames. Past the bound there are 1 + 8 sends and then the
        // message's two retries, 11 in all, which is just the number of refusals in that row.
        QCOMPARE(sent.size(), delivered ? times + 1 : LinkmodemTimings::current().modemBusyTries + 3);
        // Each repeat must be the same message byte for byte, not a changed or half-built one.
        for (const QByteArray& frame : sent)
            QCOMPARE(frame, hexBytes("02621122330f11ff"));
        const int paused = delivered ? times : LinkmodemTimings::current().modemBusyTries;
        // Every refusal within the bound costs one pause. Three refusals need at least 3 * 150 -
        // 20 = 430 ms and the lost command 8 * 150 - 20 = 1180 ms. The 20 ms leave room for timers
        // that fire a little early.
        QVERIFY2(clock.elapsed() >= paused * 150 - 20, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(int(dimmer.level), delivered ? 0xFF : 0);
    }

    // The modem takes one message at a time onto the power line and refuses sends meanwhile.
    // A slow device with several commands queued must not keep another device's command out:
    // after a refusal, the devices take turns, so the other device's ON goes out as soon as the
    // line is free and is not lost.
    void slowDeviceDoesNotStarveAnother()
    {
        useGenerousReplyTimes();
        // The slow device's next message follows its answer at once, as on a quick line.
        LinkmodemTimings::current().pacingMs = 1;
        SerialModem fixture;
        fixture.modem.replyDelayMs = 1;
        // With 250 ms per answer, the slow device holds the line long enough for the other
        // device's send to meet a refusal.
        fixture.modem.addDevice(A).answerDelayMs = 250;
        ModemEmulator::Device& fast = fixture.modem.addDevice(B);
        QVERIFY(fixture.start());
        fixture.modem.takeFrames();
        // Turned on after the start, so that only the seven commands below compete for the line.
        fixture.modem.powerLineBusy = true;
        QStringList done;
        const auto send = [&fixture, &done](const QByteArray& to, uchar level, const QString& name) {
            // The casts matter because char may be signed: the 0x88 and 0x99 of B would otherwise
            // be negative.
            const InsteonAddress address(uchar(to.at(0)), uchar(to.at(1)), uchar(to.at(2)));
            // address and name are captured by value because the callback runs after this lambda
            // has returned. done lives until the end of the test and is taken by reference.
            fixture.plm.sendInsteonCommand(InsteonCommand::direct(address, 0x11, level),
                [&done, address, name](bool ok, const InsteonCommand& reply) {
                    if (!ok) {
                        // A failure is listed as well, so the count still reaches seven and the
                        // comparison shows which command was lost.
                        done << name + QStringLiteral(" failed");
                        return DONE;
                    }
                    if (reply.fromAddress() != address || reply.command1() != 0x11)
                        return WAIT;
                    done << name;
                    return DONE;
                });
        };
        for (int i = 1; i <= 6; ++i)
            send(A, uchar(i), QStringLiteral("slow %1").arg(i));
        // Queued last, behind six commands for the slow device. In plain queue order it would also
        // finish last.
        send(B, 0xFF, QStringLiteral("fast"));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 7, 30000);
        // The fast device's turn comes right after the message that was on the line.
        QCOMPARE(done, (QStringList { "slow 1", "fast", "slow 2", "slow 3", "slow 4", "slow 5", "slow 6" }));
        QCOMPARE(int(fast.level), 0xFF);
        // The refusals of B's only command stay within one busy allowance, so it was not given up
        // for a busy modem.
        QVERIFY(fixture.modem.refusedSendsTo.value(B) <= LinkmodemTimings::current().modemBusyTries);
    }

    // An accepted send to a device whose address begins with 0x15 is the full echo, not the
    // modem's short refusal: the command goes out once.
    void echoOfAddressStartingWith15()
    {
        SerialModem fixture;
        // The echo of a send to this address begins 02 62 15, the same three bytes as the short
        // refusal. Only the bytes after them tell the two apart.
        const QByteArray address = hexBytes("152233");
        fixture.modem.addDevice(address);
        QVERIFY(fixture.start());
        fixture.modem.takeFrames();
        QList<bool> results;
        fixture.plm.getEngine(
            InsteonAddress(0x15, 0x22, 0x33), [&results](bool ok, uchar) { results.append(ok); });
        QTRY_COMPARE(results, QList<bool> { true });
        // Had the echo been taken for a refusal, the command would have gone out again and there
        // would be more than one frame.
        QCOMPARE(deviceFrames(fixture.modem, address).size(), 1);
    }

    // The guide gives a busy modem's answer to Get Next All-Link Record the bytes of "no more
    // records": one such answer must not cut the table, nor drop the devices it would no longer
    // list. A device really gone from the table is dropped and the removal is logged with why.
    void busyGetNextDoesNotCutTheTable_data()
    {
        // From 0 up, the index of the record after which Get Next is busy, so 3 is the end of the
        // four-record table. -1 stands for Get First, -2 for each Get Next and -3 for both.
        QTest::addColumn<int>("busyAt");
        QTest::addColumn<int>("times");
        QTest::newRow("after the first record") << 0 << 1;
        QTest::newRow("after the third record") << 2 << 1;
        QTest::newRow("at the real end") << 3 << 1;
        QTest::newRow("twice after the first record") << 0 << 2;
        QTest::newRow("three times after the second record") << 1 << 3;
        QTest::newRow("five times after the first record") << 0 << 5;
        QTest::newRow("twice at the real end") << 3 << 2;
        QTest::newRow("twice at Get First") << -1 << 2;
        QTest::newRow("five times at Get First") << -1 << 5;
        QTest::newRow("twice at every Get Next") << -2 << 2;
        QTest::newRow("three times at every Get First and Get Next") << -3 << 3;
    }
    void busyGetNextDoesNotCutTheTable()
    {
        useGenerousReplyTimes();
        QFETCH(int, busyAt);
        QFETCH(int, times);
        // Called before both readings of the table, since the refusals set up for the first are
        // used up by it.
        const auto busy = [busyAt, times](ModemEmulator& modem) {
            if (busyAt >= 0) {
                modem.busyGetNextAt(busyAt, times);
            } else if (busyAt == -1) {
                modem.busyGetFirst(times);
            } else {
                // Reached for -2 and -3. Only -3 adds the refusals at Get First.
                modem.busyEach(0x6A, times);
                if (busyAt == -3)
                    modem.busyEach(0x69, times);
            }
        };
        // Declared before the fixture, which is given its address, so that it outlives the
        // fixture. It also collects the log lines read below.
        ZandorTest::BackEndHost host;
        SerialModem fixture(QByteArray(), &host, nullptr);
        const QList<QByteArray> addresses { A, B, hexBytes("aabbcc"), hexBytes("ddeeff") };
        for (const QByteArray& address : addresses)
            fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, address);
        // Has to come before start(), because the start does the first reading.
        busy(fixture.modem);
        QVERIFY(fixture.start());
        QCOMPARE(fixture.plm.allLinks().size(), 4);
        QCOMPARE(fixture.plm.devices().size(), 4);
        QVERIFY(fixture.plm.isLinkTableWhole());

        // Read again, busy once more: every known device stays.
        busy(fixture.modem);
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        fixture.plm.initialize(1);
        QVERIFY(ready.wait(5000));
        // The signal's first argument tells whether the reading succeeded. The signal alone would
        // not show that.
        QVERIFY(ready.first().first().toBool());
        QCOMPARE(fixture.plm.devices().size(), 4);
        // Goes through the host's log afresh at each call, so the same lambda serves before and
        // after the real removal.
        const auto removals = [&host]() {
            QStringList found;
            for (const ZandorTest::LogEntry& entry : host.logs())
                if (entry.message.contains(QLatin1String("removing device")))
                    found << entry.message;
            return found;
        };
        QCOMPARE(removals(), QStringList());

        // The last device unlinked at the modem, which reports it (link code FF): it goes, with
        // one line naming it and why.
        fixture.modem.linkTable.removeLast();
        // Drops the signal of the second reading, so the spy holds only what follows the report.
        ready.clear();
        fixture.modem.write(hexBytes("0253ff01ddeeff012041"));
        QVERIFY(ready.wait(5000));
        QCOMPARE(fixture.plm.devices().size(), 3);
        QCOMPARE(removals().size(), 1);
        QVERIFY2(removals().first().contains(QLatin1String("DD.EE.FF"))
                && removals().first().contains(QLatin1String("link with the modem was deleted")),
            qPrintable(removals().first()));
    }

    void newerDeviceDatabase()
    {
        SerialModem fixture;
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, A);
        ModemEmulator::Device& emulated = fixture.modem.addDevice(A);
        // Two records that differ in role, group and first data byte, so a mix-up between them
        // would show in the checks below.
        emulated.aldb << ModemEmulator::record(0xE2, 1, fixture.modem.modemAddress, 3, 0x1F, 1)
                      << ModemEmulator::record(0xA2, 0, fixture.modem.modemAddress, 0xFF, 0x1F, 1);
        QVERIFY(fixture.start());
        // The device exists in the controller because the start found A in the modem's table.
        InsteonDevicePtr device = fixture.plm.device(AddressA);
        device->setEngine(3);

        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        fixture.plm.receivePlmMessage(request(PLM::MSG_GET_ALDB, [](QDataStream& s) { s << AddressA; }));
        QTRY_COMPARE(statuses(messages).size(), 1);
        QCOMPARE(statuses(messages).first().text, QStringLiteral("All link database retrieved."));
        QCOMPARE(device->allLinks().size(), 2);
        // Records are eight bytes and run downward from 0x0FFF, so the second is at 0x0FFF - 8 =
        // 0x0FF7.
        QCOMPARE(int(device->allLinks().at(0)->location()), 0x0FFF);
        QCOMPARE(int(device->allLinks().at(1)->location()), 0x0FF7);
        QCOMPARE(int(device->allLinks().at(1)->linkData1()), 0xFF);
        // An extended message: command 2f 00, thirteen zero bytes and a checksum. The checksum
        // brings the sum of commands and data to zero in one byte: 0x100 - 0x2f = 0xd1.
        QCOMPARE(deviceFrames(fixture.modem, A).first().toHex(),
            (hexBytes("02621122331f2f00") + QByteArray(13, char(0)) + hexBytes("d1")).toHex());

        // Write back with one record changed.
        InsteonDevice edited(AddressA);
        for (const AllLinkRecordPtr& record : device->allLinks()) {
            auto copy = AllLinkRecordPtr::create(*record, nullptr);
            // The location says where in the device's memory the record is written. It appears
            // again as 0f f7 in the write frame checked below.
            copy->setLocation(record->location());
            edited.allLinks().append(copy);
        }
        edited.allLinks().at(1)->setLinkData1(0x80);
        fixture.plm.receivePlmMessage(
            request(PLM::MSG_UPDATE_ALDBS, [&edited](QDataStream& s) { s << edited; }));
        // The retrieval above already gave one status, so the update's is the second.
        QTRY_COMPARE(statuses(messages).size(), 2);
        QCOMPARE(statuses(messages).last().text, QStringLiteral("Device AllLinks updated 11.22.33."));
        // Byte 5 is the first data byte, after the flags, the group and three address bytes.
        QCOMPARE(uchar(fixture.modem.device(A)->aldb.at(1).at(5)), uchar(0x80));
        QCOMPARE(int(device->allLinks().at(1)->linkData1()), 0x80);
        const QByteArray write = deviceFrames(fixture.modem, A).last();
        // The frame's data begin at index 8. In 00 02 0f f7 08 a2, 0f f7 is the location of the
        // second record, 08 its length and a2 its first byte.
        QCOMPARE(write.mid(8, 6).toHex(), QByteArray("00020ff708a2"));
    }

    void olderDeviceDatabase()
    {
        // The profile places the old device's database at 0x0FFF.
        ProfileBridge bridge;
        SerialModem fixture(QByteArray(), &bridge.host, bridge.intelligence.data());
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, A);
        const QByteArray first = ModemEmulator::record(0xE2, 1, fixture.modem.modemAddress, 3, 0x1F, 1);
        ModemEmulator::Device& old = fixture.modem.addDevice(A);
        old.engine = 0;
        // One real record and then eight zero bytes that end the list. The zero record is counted
        // too, hence the two links expected after reading.
        ModemEmulator::putV1Records(old, 0x0FFF, { first, QByteArray(8, char(0)) });
        // Set up before the start, so that the signal cannot be missed. Waiting for it keeps the
        // device's own first queries from mixing with the reading below.
        QSignalSpy initialised(&fixture.plm, &PLM::nodeInitialized);
        QVERIFY(fixture.start());
        // The device's minder asks for its engine (the oldest) and identity first.
        QTRY_COMPARE_WITH_TIMEOUT(initialised.count(), 1, 10000);
        InsteonDevicePtr device = fixture.plm.device(AddressA);
        device->setEngine(1);

        QList<bool> results;
        fixture.plm.getAllLinkRecords(device, [&results](bool ok) { results.append(ok); });
        QTRY_COMPARE_WITH_TIMEOUT(results, QList<bool> { true }, 20000);
        QCOMPARE(device->allLinks().size(), 2);
        // Here the location is the record's lowest address: eight bytes ending at 0x0FFF begin at
        // 0x0FF8. The newer database test expects 0x0FFF for its first record.
        QCOMPARE(int(device->allLinks().first()->location()), 0x0FF8);

        // Write through the front end's request: the writer finishes inside its own chain.
        InsteonDevice edited(AddressA);
        auto changed = AllLinkRecordPtr::create(*device->allLinks().first(), nullptr);
        changed->setLocation(quint16(0x0FF8));
        changed->setGroup(7);
        // Only the changed record is sent, without the zero one. The controller's list therefore
        // shrinks from two records to one.
        edited.allLinks().append(changed);
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        fixture.plm.receivePlmMessage(
            request(PLM::MSG_UPDATE_ALDBS, [&edited](QDataStream& s) { s << edited; }));
        QTRY_COMPARE_WITH_TIMEOUT(statuses(messages).size(), 1, 20000);
        QCOMPARE(statuses(messages).first().id, qint32(PLM::STATUS_SUCCESS));
        // The group is the record's second byte: 0x0FF8 + 1 = 0x0FF9.
        QCOMPARE(int(fixture.modem.device(A)->memory.value(0x0FF9)), 7);
        QCOMPARE(device->allLinks().size(), 1);
        QTest::qWait(20); // the writer is released after its chain has returned
    }

    void olderDeviceWithoutProfileFails()
    {
        SerialModem fixture;
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, A);
        QVERIFY(fixture.start());
        QList<bool> results;
        fixture.plm.getAllLinkRecords(
            fixture.plm.device(AddressA), [&results](bool ok) { results.append(ok); });
        // Compared without waiting: the refusal comes before getAllLinkRecords returns, not after
        // a time-out.
        QCOMPARE(results, QList<bool> { false });
    }

    // Without an answer the front end would never learn that the device write failed.
    void failedDeviceWriteIsReported()
    {
        SerialModem fixture;
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 1, A);
        fixture.modem.addDevice(A).silent = true;
        QVERIFY(fixture.start());
        // Set by hand, since a device that is silent from the start cannot report its engine.
        fixture.plm.device(AddressA)->setEngine(2);
        InsteonDevice edited(AddressA);
        auto record = AllLinkRecordPtr::create();
        record->fromByteArray(ModemEmulator::record(0xE2, 1, A), 0);
        edited.allLinks().append(record);
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        fixture.plm.receivePlmMessage(
            request(PLM::MSG_UPDATE_ALDBS, [&edited](QDataStream& s) { s << edited; }));
        // The failure is known only after the tries to the silent device have run out, hence the
        // long limit.
        QTRY_COMPARE_WITH_TIMEOUT(statuses(messages).size(), 1, 10000);
        QCOMPARE(statuses(messages).first().id, qint32(PLM::STATUS_FAILURE));
        QCOMPARE(
            statuses(messages).first().text, QStringLiteral("Could not update device AllLinks 11.22.33."));
    }

    void modemTableEditsFromTheFrontEnd()
    {
        // The table starts empty, so the device counted further down can come only from the record
        // added here.
        SerialModem fixture;
        QVERIFY(fixture.start());
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        QSignalSpy ready(&fixture.plm, &PLM::initialized);
        auto added = AllLinkRecordPtr::create();
        added->fromByteArray(ModemEmulator::record(0xE2, 4, A, 1, 2, 3), 0);
        fixture.plm.receivePlmMessage(
            request(PLM::MSG_UPDATE_IM_ALLLINKS, [&added](QDataStream& s) { s << qint32(1) << added; }));
        QTRY_COMPARE(statuses(messages).size(), 1);
        QCOMPARE(statuses(messages).first().text,
            QStringLiteral("All Link Records added or updated, reinitializing PLM"));
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(fixture.plm.devices().size(), 1);
        // 02 6f 40 and then the record as given: flags e2, group 04, the address and the three
        // data bytes.
        QCOMPARE(fixture.modem.framesWithCode(0x6F).first(), hexBytes("026f40e2041122330102 03"));

        // A write the modem would not take, even sent again past the busy bound, is reported.
        LinkmodemTimings::current().modemBusyTries = 2;
        // Two repeats after the first send make three sends, and all three are refused, so the
        // allowance is used up exactly.
        fixture.modem.refuseNext(3);
        fixture.plm.receivePlmMessage(
            request(PLM::MSG_UPDATE_IM_ALLLINKS, [&added](QDataStream& s) { s << qint32(1) << added; }));
        QTRY_COMPARE(statuses(messages).size(), 2);
        QCOMPARE(statuses(messages).last().text, QStringLiteral("Could not update PLM All link database."));
    }

    // The front end's device message with its reply matcher.
    void matchedReply_data()
    {
        // expectedData is what the reply's data must match. ok and from describe the answer the
        // front end should get.
        QTest::addColumn<QByteArray>("expectedData");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("from");
        const QByteArray ack = hexBytes("2b2e00");
        // A reply is written as a letter, S for standard or E for extended, then three address
        // bytes, flags, two command bytes and the data, if it has data. In this row the plain
        // acknowledgement comes first but has no data to match 01, so the extended reply is the
        // one that counts.
        QTest::newRow("extended reply with the data")
            << hexBytes("01")
            << QList<QByteArray> { "S" + A + ack, "E" + A + hexBytes("1b2e00") + hexBytes("0102") } << true
            << "11.22.33";
        QTest::newRow("other device ignored")
            << QByteArray() << QList<QByteArray> { "S" + B + ack, "S" + A + hexBytes("2b2e07") } << true
            << "11.22.33";
        // The flags ab carry the NAK bits. The answer is not ok, but it still names the device it
        // came from.
        QTest::newRow("negative acknowledgement")
            << QByteArray() << QList<QByteArray> { "S" + A + hexBytes("ab2eff") } << false << "11.22.33";
    }
    void matchedReply()
    {
        QFETCH(QByteArray, expectedData);
        QFETCH(QList<QByteArray>, replies);
        SerialModem fixture;
        // The emulated device stays silent, so the replies come only from the loop below.
        fixture.modem.addDevice(A).silent = true;
        QVERIFY(fixture.start());
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        InsteonCommand message;
        message.toAddress() = AddressA;
        message.setFlags(0x1F);
        message.setCommand1(0x2E);
        fixture.plm.receivePlmMessage(request(PLM::MSG_SEND_INSTEON, [&](QDataStream& s) {
            // After the message come the expected command bytes, the data and the id. The second
            // command byte is given as -1, and the rows show that 00 and 07 both match it.
            s << message << qint32(0x2E) << qint32(-1) << expectedData << qint64(101);
        }));
        // The replies may start only once the message is out, or there would be nothing waiting
        // for them.
        QTRY_COMPARE(deviceFrames(fixture.modem, A).size(), 1);
        QTest::qWait(20);
        for (const QByteArray& reply : replies) {
            const QByteArray from = reply.mid(1, 3);
            if (reply.at(0) == 'S')
                fixture.modem.sendStandard(from, uchar(reply.at(4)), uchar(reply.at(5)), uchar(reply.at(6)));
            else
                fixture.modem.sendExtended(
                    from, uchar(reply.at(4)), uchar(reply.at(5)), uchar(reply.at(6)), reply.mid(7));
            // Lets the controller handle one reply before the next arrives.
            QTest::qWait(20);
        }
        QTRY_COMPARE(answers(messages).size(), 1);
        const Answer answer = answers(messages).first();
        QTEST(answer.ok, "ok");
        QTEST(answer.reply.fromAddress().toString(), "from");
        QCOMPARE(answer.id, qint64(101));
    }

    void groupCommandFromTheFrontEnd()
    {
        SerialModem fixture;
        fixture.modem.linkTable << ModemEmulator::record(0xE2, 2, A);
        fixture.modem.addDevice(A);
        QVERIFY(fixture.start());
        QSignalSpy messages(&fixture.plm, &PLM::transmitPlmMessage);
        // The id needs more than 32 bits, so an id cut to its low half would come back as 5 and
        // fail the comparison.
        fixture.plm.receivePlmMessage(request(PLM::MSG_ALLLINK,
            [](QDataStream& s) { s << quint8(0x11) << quint8(2) << qint64(0x100000005LL); }));
        // Returns an empty array as long as no answer has been sent, which is what the wait below
        // polls for.
        auto answer = [&messages]() {
            for (const QList<QVariant>& call : messages) {
                if (messageKind(call.at(1).toByteArray()) == PLM::MSG_ALLLINK_ANSWER)
                    return call.at(1).toByteArray();
            }
            return QByteArray();
        };
        QTRY_VERIFY(!answer().isEmpty());
        // Pins the bytes on the wire: the kind 0d in four bytes, ok as 01, then the id in eight
        // bytes, high half first.
        QCOMPARE(answer().toHex(), QByteArray("0000000d010000000100000005"));
    }
};

// Runs the tests with an event loop but without a GUI. The class is declared in a source file, so
// its moc output has to be included after it.
QTEST_GUILESS_MAIN(tst_PLMOperations)
#include "tst_plmoperations.moc"
