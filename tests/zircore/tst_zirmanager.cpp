/*
 * Drives a ZIRManager over a loopback HID backend, with the test standing in for the transceivers
 * at the far end. A test plugs in a device entry, calls refresh so the manager discovers and opens
 * it, then works in both directions: calls and JSON requests must come out as 65-byte reports at
 * the peer, and 64-byte reports from the peer must come back as Qt signals and JSON messages on
 * outbound. The Rig ties backend, manager and outbound spy together, and each test that needs one
 * builds its own, so no device or message carries over. Results expected inside refresh are
 * compared directly, while whatever a peer report or a lost link causes is awaited with
 * QTRY_COMPARE, which keeps the event loop running.
 */
#include "irreceiver.h"
#include "loopbackhid.h"
#include "zirmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// Lets a device entry travel inside a QVariant, which the data table of entriesThatCreateNothing
// needs for its column and its QFETCH.
Q_DECLARE_METATYPE(ZIRHidDeviceInfo)

namespace
{

// Takes ints so that values above 0x7F can be written plainly in a braced list; each is cut to one
// byte, so 0xEE becomes the byte EE.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

QByteArray padded(const QByteArray& report)
{
    // Written reports are compared at their full 65 bytes: a leading 0x00, then the command and
    // its data, then zeros. {0x00, 0x30} thus gains 63 zeros. Comparing the whole length also
    // proves that the tail is zeroed.
    return report + QByteArray(65 - report.size(), '\0');
}

QByteArray inputReport(const QByteArray& start)
{
    // Reports towards the manager are 64 bytes and have no leading 0x00, so the command is the
    // first byte: {0x30, 5} gains 62 zeros.
    return start + QByteArray(64 - start.size(), '\0');
}

QJsonObject json(const QVariant& bytes)
{
    // Text that does not parse gives an empty object, so a malformed message shows up as a failed
    // comparison and not as a crash.
    return QJsonDocument::fromJson(bytes.toByteArray()).object();
}

// Turns the recorded outbound calls into objects, in the order they were emitted. Comparing
// objects ignores the order of keys, so the expected values may list them freely, but the order
// and number of messages still count.
QList<QJsonObject> messages(const QSignalSpy& spy)
{
    QList<QJsonObject> out;
    for (const QList<QVariant>& call : spy)
        out.append(json(call.at(0)));
    return out;
}

QByteArray request(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// A manager over a loopback backend; the test plays the transceivers.
struct Rig {
    // Members are initialised in the order they are declared, and that order matters: the manager
    // is built from the backend, and the spy needs a finished manager to connect to.
    Rig()
        : backend(new LoopbackHidBackend)
        , manager(new ZIRManager(true, true, nullptr, backend))
        , outbound(manager.data(), &ZIRManager::outbound)
    {
    }
    // Destroys the manager while the spy and the backend still exist. Left to the members' own
    // order, the spy would go first.
    ~Rig() { manager.reset(); }

    // Looks the peer up by path, so pass the same entry that was plugged in; a serial alone does
    // not identify it.
    LoopbackHidPeer* peer(const ZIRHidDeviceInfo& info) const { return backend->peer(info.path); }

    // Shared with the manager, so the test can go on plugging, hiding and counting opens on the
    // very backend the manager uses.
    QSharedPointer<LoopbackHidBackend> backend;
    QScopedPointer<ZIRManager> manager;
    QSignalSpy outbound;
};

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase first. A slot with a matching
// _data slot runs once per row, and each row then gets a fresh Rig.
class TestZIRManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void arrival_data();
    void arrival();
    void arrivalAfterRevisionReport();
    void entriesThatCreateNothing_data();
    void entriesThatCreateNothing();
    void openFailure();
    void listsAreSorted();
    void emptySerial();
    void unknownSerial();
    void startTwice();
    void sendThroughManager();
    void sendToEveryTransceiver();
    void relaysAndEvents();
    void unplugByReadError();
    void unplugByMissingEntry();
    void readErrorWhileAttached();
    void requests_data();
    void requests();
    void listAnswers();
    void destructionIsQuiet();
};

void TestZIRManager::initTestCase()
{
    // The spy on learnRaw must store a QVector<quint16> argument, which requires the type to be
    // registered under the name used in the signal's signature.
    qRegisterMetaType<QVector<quint16>>("QVector<quint16>");
}

void TestZIRManager::arrival_data()
{
    QTest::addColumn<bool>("zir1");
    QTest::newRow("ZIR1 release 15") << true;
    QTest::newRow("ZIR4") << false;
}

void TestZIRManager::arrival()
{
    QFETCH(bool, zir1);
    Rig rig;
    // The release number decides when a ZIR1 is announced. With 0x000F the arrival is expected
    // within refresh; with 0x0010, as in arrivalAfterRevisionReport, it has to wait for a revision
    // report.
    const ZIRHidDeviceInfo info = zir1 ? LoopbackHidBackend::zir1(QStringLiteral("A1"), 0x000F)
                                       : LoopbackHidBackend::zir4(QStringLiteral("A4"));
    rig.backend->plug(info);
    QSignalSpy arrived1(rig.manager.data(), &ZIRManager::zir1Arrived);
    QSignalSpy arrived4(rig.manager.data(), &ZIRManager::zir4Arrived);
    rig.manager->refresh();
    // Announced at once, with revision 1, and already in the lists.
    QCOMPARE(arrived1.count(), zir1 ? 1 : 0);
    // No event loop has run since refresh, so a signal that was merely queued would not be counted
    // yet.
    QCOMPARE(arrived4.count(), zir1 ? 0 : 1);
    const QList<QVariant> call = zir1 ? arrived1.at(0) : arrived4.at(0);
    QCOMPARE(call, (QList<QVariant> { info.serial, QVariant::fromValue<uchar>(1) }));
    QCOMPARE(rig.manager->getZIRList(), QStringList { info.serial });
    QCOMPARE(rig.manager->getZIR1List(), zir1 ? QStringList { info.serial } : QStringList());
    QCOMPARE(rig.manager->getZIR4List(), zir1 ? QStringList() : QStringList { info.serial });
    // The 1 in the announcement is not stored as the device's revision: until a revision report
    // has come in, the getter still gives 0.
    QCOMPARE(int(rig.manager->getHardwareRevision(info.serial)), 0);
    QCOMPARE(messages(rig.outbound),
        (QList<QJsonObject> {
            QJsonObject { { "command", zir1 ? 11 : 13 }, { "serial", info.serial }, { "revision", 1 } } }));
    // The event as it goes on the wire: indented JSON text.
    QCOMPARE(rig.outbound.at(0).at(0).toByteArray(),
        QByteArray("{\n    \"command\": ") + (zir1 ? "11" : "13")
            + ",\n    \"revision\": 1,\n    \"serial\": \"" + info.serial.toLatin1() + "\"\n}\n");
}

void TestZIRManager::arrivalAfterRevisionReport()
{
    Rig rig;
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("R1"), 0x0010);
    rig.backend->plug(info);
    QSignalSpy arrived(rig.manager.data(), &ZIRManager::zir1Arrived);
    QSignalSpy revisions(rig.manager.data(), &ZIRManager::hardwareRevision);
    rig.manager->refresh();
    // The transceiver is already listed and usable at this point, but its arrival is held back
    // until its revision is known.
    QCOMPARE(arrived.count(), 0);
    QCOMPARE(rig.manager->getZIR1List(), QStringList { info.serial });
    QVERIFY(rig.peer(info)->waitForReports(1));
    // Opening such a device makes the manager ask for the revision with command 0x30; the answer
    // below carries the same code as its first byte.
    QCOMPARE(rig.peer(info)->takeReports(), QList<QByteArray> { padded(bytes({ 0x00, 0x30 })) });

    QVERIFY(rig.peer(info)->sendReport(inputReport(bytes({ 0x30, 5 }))));
    // The answer is handled after sendReport returns, so the event loop has to run before the
    // signal can be seen.
    QTRY_COMPARE(arrived.count(), 1);
    QCOMPARE(arrived.at(0), (QList<QVariant> { info.serial, QVariant::fromValue<uchar>(5) }));
    QCOMPARE(int(rig.manager->getHardwareRevision(info.serial)), 5);
    QCOMPARE(messages(rig.outbound),
        (QList<QJsonObject> {
            QJsonObject { { "command", 11 }, { "serial", info.serial }, { "revision", 5 } } }));

    // A later revision report is an ordinary revision event.
    rig.outbound.clear();
    QVERIFY(rig.peer(info)->sendReport(inputReport(bytes({ 0x30, 6 }))));
    // Both reports raise hardwareRevision, hence 2. The first one, however, produced just the
    // arrival message with command 11 on outbound; from the second on, command 18 is sent.
    QTRY_COMPARE(revisions.count(), 2);
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(messages(rig.outbound),
        (QList<QJsonObject> {
            QJsonObject { { "command", 18 }, { "serial", info.serial }, { "revision", 6 } } }));
}

void TestZIRManager::entriesThatCreateNothing_data()
{
    // Each row starts from an entry that would be accepted and changes what identifies it: usage
    // page and usage, interface number, vendor or product. A failure thus points at the one check
    // that let the entry through.
    QTest::addColumn<ZIRHidDeviceInfo>("info");
    ZIRHidDeviceInfo keyboard = LoopbackHidBackend::zir1(QStringLiteral("K"));
    keyboard.usagePage = 1;
    keyboard.usage = 6;
    ZIRHidDeviceInfo interface1 = LoopbackHidBackend::zir1(QStringLiteral("I"));
    interface1.interfaceNumber = 1;
    ZIRHidDeviceInfo otherVendor = LoopbackHidBackend::zir4(QStringLiteral("V"));
    otherVendor.vendorId = 0x20A1;
    ZIRHidDeviceInfo otherProduct = LoopbackHidBackend::zir1(QStringLiteral("P"));
    otherProduct.productId = 0x4140;
    QTest::newRow("keyboard collection") << keyboard;
    QTest::newRow("interface 1") << interface1;
    QTest::newRow("other vendor") << otherVendor;
    QTest::newRow("other product") << otherProduct;
}

void TestZIRManager::entriesThatCreateNothing()
{
    QFETCH(ZIRHidDeviceInfo, info);
    Rig rig;
    rig.backend->plug(info);
    rig.manager->refresh();
    // Zero opens means the entry was turned down from its description alone. Opening first and
    // checking later would disturb devices that belong to other programs.
    QCOMPARE(rig.backend->openCount(info.path), 0);
    QVERIFY(rig.manager->getZIRList().isEmpty());
    QCOMPARE(rig.outbound.count(), 0);
}

void TestZIRManager::openFailure()
{
    Rig rig;
    const ZIRHidDeviceInfo zir4 = LoopbackHidBackend::zir4(QStringLiteral("F4"));
    const ZIRHidDeviceInfo zir1 = LoopbackHidBackend::zir1(QStringLiteral("F1"));
    // The false makes the open fail although the entry is enumerated, so discovery gets as far as
    // opening it.
    rig.backend->plug(zir4, false);
    rig.backend->plug(zir1, false);
    // An announced message that does not appear fails the test. Three are expected: one failed
    // open for each of the two devices, and an extra line for the ZIR-4.
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression(QStringLiteral("^ZIR::ZIR / could not open device ")));
    QTest::ignoreMessage(QtDebugMsg, "ZIR-4 load failed");
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression(QStringLiteral("^ZIR::ZIR / could not open device ")));
    rig.manager->refresh();
    // A device that cannot be opened must leave no trace: no list entry and no arrival message.
    QVERIFY(rig.manager->getZIRList().isEmpty());
    QCOMPARE(rig.outbound.count(), 0);
}

void TestZIRManager::listsAreSorted()
{
    Rig rig;
    rig.backend->plug(LoopbackHidBackend::zir1(QStringLiteral("b")));
    rig.backend->plug(LoopbackHidBackend::zir4(QStringLiteral("A")));
    rig.backend->plug(LoopbackHidBackend::zir1(QStringLiteral("a")));
    // The same serial again, in this pass and the next, creates nothing.
    rig.backend->plug(LoopbackHidBackend::zir1(QStringLiteral("a"), 0x000F, QStringLiteral("/dev/other")));
    // Two passes are run so that a duplicate is tested both against a device created in the same
    // pass and against one that already existed.
    rig.manager->refresh();
    rig.manager->refresh();
    // The order is by character code and not by plugging: "A" (65) comes before "a" (97) and "b"
    // (98), though "b" was plugged first.
    QCOMPARE(rig.manager->getZIRList(), (QStringList { "A", "a", "b" }));
    QCOMPARE(rig.manager->getZIR1List(), (QStringList { "a", "b" }));
    QCOMPARE(rig.manager->getZIR4List(), (QStringList { "A" }));
    // The duplicate is recognised by its serial before it is opened, and the known device is not
    // opened again by the second pass.
    QCOMPARE(rig.backend->openCount(QStringLiteral("/dev/other")), 0);
    QCOMPARE(rig.backend->openCount(LoopbackHidBackend::zir1(QStringLiteral("a")).path), 1);
    QStringList async;
    // The callback has run by the time the call returns. The next line relies on this, and so does
    // capturing a local variable by reference.
    rig.manager->getZIRListAsync([&async](const QStringList& list) { async = list; });
    QCOMPARE(async, (QStringList { "A", "a", "b" }));
    rig.manager->getZIR1ListAsync([&async](const QStringList& list) { async = list; });
    QCOMPARE(async, (QStringList { "a", "b" }));
    rig.manager->getZIR4ListAsync([&async](const QStringList& list) { async = list; });
    QCOMPARE(async, (QStringList { "A" }));
}

void TestZIRManager::emptySerial()
{
    Rig rig;
    const ZIRHidDeviceInfo info
        = LoopbackHidBackend::zir1(QString(), 0x000F, QStringLiteral("/dev/noserial"));
    rig.backend->plug(info);
    rig.manager->refresh();
    // An empty serial is a valid key: the device is listed under it like under any other.
    QCOMPARE(rig.manager->getZIR1List(), QStringList { QString() });
    // For learn an empty serial means the device with that serial, not every device as in sendIr
    // and stopIr. With no such device, learn returns false, as unknownSerial checks.
    QVERIFY(rig.manager->learn(QString()));
    QVERIFY(rig.peer(info)->waitForReports(1));
    QCOMPARE(rig.peer(info)->takeReports(), QList<QByteArray> { padded(bytes({ 0x00, 0x21 })) });
}

void TestZIRManager::unknownSerial()
{
    Rig rig;
    // With an empty serial, sendIr and stopIr address every transceiver. Having none attached
    // still counts as success, whereas a serial that is named but not found returns false.
    QVERIFY(rig.manager->sendIr(QString(), 1, 1, QStringLiteral("0000")));
    QVERIFY(rig.manager->stopIr(QString()));
    QVERIFY(!rig.manager->sendIr(QStringLiteral("x"), 1, 1, QStringLiteral("0000")));
    QVERIFY(!rig.manager->stopIr(QStringLiteral("x")));
    // Plain strings here are matched character for character, so a change to the manager's wording
    // or spacing has to be repeated in these lines.
    QTest::ignoreMessage(QtDebugMsg, "Could nto find ZIR for leaning with Seriual \"\"");
    QVERIFY(!rig.manager->learn(QString()));
    QTest::ignoreMessage(QtDebugMsg, "Could not find ZIR with serial  \"x\"");
    QVERIFY(!rig.manager->cancelLearn(QStringLiteral("x")));
    QTest::ignoreMessage(QtDebugMsg, "Could not find ZIR with serial  \"x\"");
    QVERIFY(!rig.manager->setKeyboard(QStringLiteral("x"), 1, 2, 3, 4));
    // The same 0 that a known device gives before its first revision report, so the value alone
    // does not tell whether the serial exists.
    QCOMPARE(int(rig.manager->getHardwareRevision(QStringLiteral("x"))), 0);
}

void TestZIRManager::startTwice()
{
    Rig rig;
    rig.manager->start();
    rig.manager->start();
    // The first discovery pass runs inside start itself, without waiting for the timer; the second
    // call must add neither a pass nor a timer.
    QCOMPARE(rig.backend->enumerateCount(), 1);
    const QList<QTimer*> timers = rig.manager->findChildren<QTimer*>();
    QCOMPARE(timers.size(), 1);
    // In milliseconds: after the first pass, discovery is repeated every 10 seconds.
    QCOMPARE(timers.first()->interval(), 10000);
    QVERIFY(timers.first()->isActive());
    QVERIFY(!timers.first()->isSingleShot());
}

void TestZIRManager::sendThroughManager()
{
    Rig rig;
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("S"));
    rig.backend->plug(info);
    rig.manager->refresh();
    QVERIFY(
        rig.manager->sendIr(QStringLiteral("S"), 0x0F, 3, QStringLiteral("0000 006D 0000 0000 0015 0000")));
    QVERIFY(rig.peer(info)->waitForReports(1));
    // After 0x0E and 0x03 comes the number of bytes that follow: repeats 3, bitmask 0x0F and six
    // words of two bytes, 2 + 12 = 14 = 0x0E. Words are sent high byte first. The fourth and sixth
    // words are given as 0000 but go out as 0001, while the first and third stay 0000.
    QCOMPARE(rig.peer(info)->takeReports(),
        QList<QByteArray> { padded(bytes({ 0x00, 0x0E, 0x03, 0x0E, 3, 0x0F, 0x00, 0x00, 0x00, 0x6D, 0x00,
            0x00, 0x00, 0x01, 0x00, 0x15, 0x00, 0x01 })) });
    QVERIFY(rig.manager->stopIr(QStringLiteral("S")));
    QVERIFY(rig.manager->setKeyboard(QStringLiteral("S"), 9, 8, 7, 6));
    QVERIFY(rig.manager->cancelLearn(QStringLiteral("S")));
    // Stop, keyboard and cancel must arrive in the order they were called, the four key values
    // unchanged behind 0x11.
    QVERIFY(rig.peer(info)->waitForReports(3));
    QCOMPARE(rig.peer(info)->takeReports(),
        (QList<QByteArray> { padded(bytes({ 0, 0x10 })), padded(bytes({ 0, 0x11, 9, 8, 7, 6 })),
            padded(bytes({ 0, 0x22 })) }));
}

void TestZIRManager::sendToEveryTransceiver()
{
    Rig rig;
    const ZIRHidDeviceInfo one = LoopbackHidBackend::zir1(QStringLiteral("S1"));
    const ZIRHidDeviceInfo four = LoopbackHidBackend::zir4(QStringLiteral("S4"));
    rig.backend->plug(one);
    rig.backend->plug(four);
    rig.manager->refresh();
    QVERIFY(rig.manager->sendIr(QString(), 1, 2, QStringLiteral("0000 0001")));
    // learn on a ZIR4 is accepted and does nothing; the stop after it shows the order.
    QVERIFY(rig.manager->learn(QStringLiteral("S4")));
    QVERIFY(rig.manager->stopIr(QString()));
    // Length byte 6: repeats 2, bitmask 1 and two words of two bytes. Both kinds of transceiver
    // get identical bytes.
    const QByteArray code = padded(bytes({ 0, 0x0E, 3, 6, 2, 1, 0, 0, 0, 1 }));
    for (const ZIRHidDeviceInfo& info : { one, four }) {
        QVERIFY(rig.peer(info)->waitForReports(2));
        QCOMPARE(rig.peer(info)->takeReports(), (QList<QByteArray> { code, padded(bytes({ 0, 0x10 })) }));
    }
}

void TestZIRManager::relaysAndEvents()
{
    Rig rig;
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("E"));
    rig.backend->plug(info);
    rig.manager->refresh();
    // Drops the arrival message, so the comparison at the end sees nothing but what the four
    // reports cause.
    rig.outbound.clear();
    QSignalSpy hashes(rig.manager.data(), &ZIRManager::irHash);
    QSignalSpy buttons(rig.manager.data(), &ZIRManager::button);
    QSignalSpy learned(rig.manager.data(), &ZIRManager::learnRaw);
    QSignalSpy finished(rig.manager.data(), &ZIRManager::sendFinished);
    QSignalSpy raw(rig.manager.data(), &ZIRManager::irRaw);

    const QList<quint16> words { 100, 9000, 4500, 560, 1690, 560, 560, 560 };
    // A received code starts with 0x0A and its word count, here 8, followed by the words high byte
    // first. The zeros that inputReport adds lie beyond the count and must not enter the hash.
    QByteArray code = bytes({ 0x0A, 8 });
    for (quint16 w : words)
        code.append(char(w >> 8)).append(char(w & 0xFF));
    LoopbackHidPeer* peer = rig.peer(info);
    QVERIFY(peer->sendReport(inputReport(code)));
    // The byte after 0x10 is not part of a pair; button 3 with status 1 starts at the third byte.
    QVERIFY(peer->sendReport(inputReport(bytes({ 0x10, 0, 3, 1 }))));
    QVERIFY(peer->sendReport(inputReport(bytes({ 0x0C, 53, 2, 0, 0x1A, 0x2B, 0x00, 0x45 }))));
    QVERIFY(peer->sendReport(inputReport(bytes({ 0x0F, 1 }))));
    // Reports are handled in the order sent, so once the last of them has arrived the other three
    // signals can be read without waiting.
    QTRY_COMPARE(finished.count(), 1);
    // A received code is passed on as a hash, and irRaw stays silent for it.
    QCOMPARE(raw.count(), 0);

    const QString hash = IRReceiver::hashOf(words);
    QCOMPARE(hashes.at(0), (QList<QVariant> { "E", hash }));
    QCOMPARE(buttons.at(0),
        (QList<QVariant> { "E", QVariant::fromValue<uchar>(3), QVariant::fromValue<uchar>(1) }));
    QCOMPARE(learned.at(0).at(1).value<QVector<quint16>>(), (QVector<quint16> { 0x1A2B, 0x45 }));
    QCOMPARE(finished.at(0), (QList<QVariant> { "E", false }));
    // Pulses travel as lower-case hex words separated by spaces and without leading zeros, so
    // 0x0045 becomes "45". The modulation 53 is the second byte of the learn report, and the send
    // result 1 turns into success false.
    QCOMPARE(messages(rig.outbound),
        (QList<QJsonObject> { QJsonObject { { "command", 7 }, { "serial", "E" }, { "hash", hash } },
            QJsonObject { { "command", 9 }, { "serial", "E" }, { "button", 3 }, { "status", 1 } },
            QJsonObject {
                { "command", 15 }, { "serial", "E" }, { "pulses", "1a2b 45" }, { "modulation", 53 } },
            QJsonObject { { "command", 10 }, { "serial", "E" }, { "success", false } } }));
}

void TestZIRManager::unplugByReadError()
{
    Rig rig;
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("U"));
    rig.backend->plug(info);
    rig.manager->refresh();
    QSignalSpy removed(rig.manager.data(), &ZIRManager::zir1Removed);
    QSignalSpy arrived(rig.manager.data(), &ZIRManager::zir1Arrived);
    // These lines follow the removal from the failed read to the list being updated. Each has to
    // be logged, or the test fails.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ZIR::process / hid_read returned")));
    QTest::ignoreMessage(QtDebugMsg, "ZIR::run / exiting...");
    QTest::ignoreMessage(QtDebugMsg, "ZIRManager::zirRemoved /  \"U\"");
    QTest::ignoreMessage(QtDebugMsg, "ZIRManager::zirRemoved / found zir to remove  1");
    QTest::ignoreMessage(QtDebugMsg, "ZIRManager::zirRemoved / zir removed  0");
    QTest::ignoreMessage(QtDebugMsg, "ZIRManager::zirRemoved / was a ZIR-1");
    // No refresh follows: the failing read alone has to bring the removal about.
    rig.backend->unplug(info.path);
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("U"));
    QVERIFY(rig.manager->getZIRList().isEmpty());
    QCOMPARE(messages(rig.outbound).last(), (QJsonObject { { "command", 12 }, { "serial", "U" } }));

    rig.backend->plug(info);
    rig.manager->refresh();
    // The spy was created after the first arrival, so this 1 is the second arrival. The serial and
    // path were free again, which the second open confirms.
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(rig.backend->openCount(info.path), 2);
}

void TestZIRManager::unplugByMissingEntry()
{
    Rig rig;
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir4(QStringLiteral("M"));
    rig.backend->plug(info);
    rig.manager->refresh();
    QSignalSpy removed(rig.manager.data(), &ZIRManager::zir4Removed);
    // Here the loss is found by a discovery pass that no longer lists the entry, the other way
    // besides a failed read by which a transceiver can go.
    rig.backend->hide(info.path);
    rig.manager->refresh();
    QTRY_COMPARE(removed.count(), 1);
    QVERIFY(rig.manager->getZIRList().isEmpty());
    QCOMPARE(messages(rig.outbound).last(), (QJsonObject { { "command", 14 }, { "serial", "M" } }));
}

void TestZIRManager::readErrorWhileAttached()
{
    Rig rig;
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("W"));
    rig.backend->plug(info);
    rig.manager->refresh();
    QSignalSpy removed(rig.manager.data(), &ZIRManager::zir1Removed);
    QSignalSpy arrived(rig.manager.data(), &ZIRManager::zir1Arrived);
    rig.backend->breakLink(info.path);
    // Wait for the removal before refreshing: while the serial is still listed, a pass creates
    // nothing for it, and the device would not come back.
    QTRY_COMPARE(removed.count(), 1);
    rig.manager->refresh();
    // The entry stayed enumerated throughout, so a plain refresh finds and opens it again without
    // a new plug.
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(rig.manager->getZIR1List(), QStringList { "W" });
}

void TestZIRManager::requests_data()
{
    // Each row pairs one inbound message with the reports it should cause. The stop report that
    // ends every run is added by requests, not here.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QList<QByteArray>>("reports");
    const QString uuid = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    // JSON numbers are cut to one byte on the way out: bitmask 0x102 is sent as 2.
    QTest::newRow("send") << request({ { "command", 3 }, { "uuid", uuid }, { "serial", "Q" },
        { "bitmask", 0x102 }, { "repeats", 4 }, { "ccf", "0000 0001" } })
                          << QList<QByteArray> { padded(bytes({ 0, 0x0E, 3, 6, 4, 2, 0, 0, 0, 1 })) };
    QTest::newRow("stop") << request({ { "command", 4 }, { "serial", "Q" } })
                          << QList<QByteArray> { padded(bytes({ 0, 0x10 })) };
    QTest::newRow("learn") << request({ { "command", 5 }, { "serial", "Q" } })
                           << QList<QByteArray> { padded(bytes({ 0, 0x21 })) };
    QTest::newRow("cancel") << request({ { "command", 6 }, { "serial", "Q" } })
                            << QList<QByteArray> { padded(bytes({ 0, 0x22 })) };
    // The same cut applies to keys: 260 is 0x104, so 4 is sent.
    QTest::newRow("keyboard") << request(
        { { "command", 17 }, { "serial", "Q" }, { "k1", 1 }, { "k2", 2 }, { "k3", 3 }, { "k4", 260 } })
                              << QList<QByteArray> { padded(bytes({ 0, 0x11, 1, 2, 3, 4 })) };
    QTest::newRow("unknown command") << request({ { "command", 99 }, { "serial", "Q" } })
                                     << QList<QByteArray>();
    // Broken text must be dropped altogether. Were it treated as an empty object, the missing
    // command would read as 0 and produce a list answer, which requests would notice on outbound.
    QTest::newRow("not JSON") << QByteArray("{\"command\": 5, ") << QList<QByteArray>();
    QTest::newRow("unknown serial") << request({ { "command", 4 }, { "serial", "nobody" } })
                                    << QList<QByteArray>();
}

void TestZIRManager::requests()
{
    QFETCH(QByteArray, message);
    QFETCH(QList<QByteArray>, reports);
    Rig rig;
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("Q"));
    rig.backend->plug(info);
    rig.manager->refresh();
    rig.outbound.clear();
    rig.manager->inbound(message);
    // A stop after the request marks where its reports end.
    rig.manager->stopIr(QStringLiteral("Q"));
    reports.append(padded(bytes({ 0, 0x10 })));
    // At least the closing stop is expected, so even a row without reports of its own has
    // something to wait for, and a stray report would show up ahead of it.
    QVERIFY(rig.peer(info)->waitForReports(reports.size()));
    QCOMPARE(rig.peer(info)->takeReports(), reports);
    // None of these requests is answered, not even one with an unknown serial or command.
    QCOMPARE(rig.outbound.count(), 0);
}

void TestZIRManager::listAnswers()
{
    Rig rig;
    rig.backend->plug(LoopbackHidBackend::zir4(QStringLiteral("L4")));
    rig.backend->plug(LoopbackHidBackend::zir1(QStringLiteral("L1")));
    rig.manager->refresh();
    rig.outbound.clear();
    const QString uuid = QStringLiteral("{0b0e6c1e-8d2b-4a7e-9a61-3e57f1d6c0aa}");

    // An answer repeats the request's uuid, id and command, and leaves out a field that the
    // request did not have, as the third and fourth requests show.
    rig.manager->inbound(request({ { "uuid", uuid }, { "id", "11" }, { "command", 0 } }));
    rig.manager->inbound(request({ { "uuid", uuid }, { "id", "12" }, { "command", 1 } }));
    rig.manager->inbound(request({ { "uuid", uuid }, { "command", 2 } }));
    // "command" missing reads as 0.
    rig.manager->inbound(request({ { "uuid", uuid } }));
    // The revision is 0 because no revision report has been received.
    const QJsonObject l1 { { "type", 1 }, { "serial", "L1" }, { "revision", 0 } };
    const QJsonObject l4 { { "type", 4 }, { "serial", "L4" }, { "revision", 0 } };
    // The two lists are ordered differently: serials is sorted, "L1 L4", while zirs has L4 first.
    // Commands 0, 1 and 2 select all transceivers, ZIR1 and ZIR4.
    QCOMPARE(messages(rig.outbound),
        (QList<QJsonObject> { QJsonObject { { "uuid", uuid }, { "id", "11" }, { "command", 0 },
                                  { "serials", "L1 L4" }, { "zirs", QJsonArray { l4, l1 } } },
            QJsonObject { { "uuid", uuid }, { "id", "12" }, { "command", 1 }, { "serials", "L1" },
                { "zirs", QJsonArray { l1 } } },
            QJsonObject {
                { "uuid", uuid }, { "command", 2 }, { "serials", "L4" }, { "zirs", QJsonArray { l4 } } },
            QJsonObject { { "uuid", uuid }, { "serials", "L1 L4" }, { "zirs", QJsonArray { l4, l1 } } } }));

    // A refresh request runs one discovery pass and answers nothing.
    const int passes = rig.backend->enumerateCount();
    rig.outbound.clear();
    rig.manager->inbound(request({ { "uuid", uuid }, { "command", 16 } }));
    // The count is read straight after inbound, so the pass has to run within that call.
    QCOMPARE(rig.backend->enumerateCount(), passes + 1);
    QCOMPARE(rig.outbound.count(), 0);
}

void TestZIRManager::destructionIsQuiet()
{
    Rig rig;
    rig.backend->plug(LoopbackHidBackend::zir1(QStringLiteral("D1")));
    rig.backend->plug(LoopbackHidBackend::zir4(QStringLiteral("D4")));
    rig.manager->refresh();
    QSignalSpy removed1(rig.manager.data(), &ZIRManager::zir1Removed);
    QSignalSpy removed4(rig.manager.data(), &ZIRManager::zir4Removed);
    rig.outbound.clear();
    // Destroys the manager with two transceivers attached. The Rig's own reset later finds an
    // empty pointer and does nothing.
    rig.manager.reset();
    // Gives signals still queued at destruction a chance to be delivered, so that a late removal
    // would be counted below.
    QCoreApplication::processEvents();
    QCOMPARE(removed1.count(), 0);
    QCOMPARE(removed4.count(), 0);
    QCOMPARE(rig.outbound.count(), 0);
}

// Provides a QCoreApplication, and with it the event loop that the waiting checks need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestZIRManager)
#include "tst_zirmanager.moc"
