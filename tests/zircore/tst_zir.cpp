/*
 * Checks how a transceiver turns calls into output reports and input reports into signals, with a
 * loopback peer as the device. A test either calls a method and reads from the peer what was
 * written, or sends a report from the peer and waits for the signal. Signals start on the worker
 * thread and pass through Relay before a spy records them. Rig sets up backend, transceiver, relay
 * and worker in the order they depend on each other. Where nothing is expected to happen, a later
 * report with a visible effect shows that the earlier input has been handled.
 */
#include "irreceiver.h"
#include "loopbackhid.h"
#include "zir1.h"
#include "zir4.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace
{

// Takes ints so that values above 0x7F, such as 0xE1, can stand in a braced list without a
// narrowing error. Each is cut to one char.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Fills a report with zeros to the full length in which the peer receives it. The report must not
// already be longer than that.
QByteArray padded(const QByteArray& report)
{
    return report + QByteArray(ZIR::outputReportSize - report.size(), '\0');
}

// Input reports are 64 bytes and start directly with their type byte, without the leading 0x00 of
// the output reports.
QByteArray inputReport(const QByteArray& start)
{
    return start + QByteArray(64 - start.size(), '\0');
}

// Brings a transceiver's signals, raised on its worker thread, onto the test's thread.
class Relay : public QObject
{
    Q_OBJECT
public:
    // A spy records in the thread that emits. Forwarding each signal through a queued connection
    // makes the relay emit it again in the test's thread, so the spies' lists are not touched by
    // the worker.
    explicit Relay(ZIR* zir)
    {
        connect(zir, &ZIR::removed, this, &Relay::removed, Qt::QueuedConnection);
        // The base class is connected only for removal. The other signals belong to the concrete
        // types, so a ZIR4 forwards just its sendFinished besides.
        if (auto zir1 = qobject_cast<ZIR1*>(zir)) {
            connect(zir1, &ZIR1::buttonPressed, this, &Relay::buttonPressed, Qt::QueuedConnection);
            connect(zir1, &ZIR1::receiveIRHash, this, &Relay::receiveIRHash, Qt::QueuedConnection);
            connect(zir1, &ZIR1::learnRaw, this, &Relay::learnRaw, Qt::QueuedConnection);
            connect(zir1, &ZIR1::sendFinished, this, &Relay::sendFinished, Qt::QueuedConnection);
            connect(zir1, &ZIR1::hardwareRevision, this, &Relay::hardwareRevision, Qt::QueuedConnection);
        }
        if (auto zir4 = qobject_cast<ZIR4*>(zir))
            connect(zir4, &ZIR4::sendFinished, this, &Relay::sendFinished, Qt::QueuedConnection);
    }

signals:
    void removed(QString serial);
    void buttonPressed(QString serial, uchar button, uchar status);
    void receiveIRHash(QString serial, QString hash);
    void learnRaw(QString serial, QVector<quint16> pulses, uchar modulation);
    void sendFinished(QString serial, bool success);
    void hardwareRevision(QString serial, uchar revision);
};

// One transceiver on its worker, its loopback peer and its signals on this thread.
struct Rig {
    // The release number counts only for a ZIR1; for a ZIR4 it is ignored.
    explicit Rig(bool zir1 = true, quint16 release = 0x000F)
        : backend(new LoopbackHidBackend)
    {
        const ZIRHidDeviceInfo info = zir1 ? LoopbackHidBackend::zir1(QStringLiteral("S1"), release)
                                           : LoopbackHidBackend::zir4(QStringLiteral("S4"));
        // The device must be plugged in before the transceiver is constructed, because the
        // constructor opens it by path.
        backend->plug(info);
        if (zir1)
            zir.reset(new ZIR1(info.path, info.serial, release, nullptr, backend));
        else
            zir.reset(new ZIR4(info.path, info.serial, nullptr, backend));
        peer = backend->peer(info.path);
        // The relay is connected before the worker starts, so that no early signal is lost.
        relay.reset(new Relay(zir.data()));
        zir->startWorker();
    }
    // The relay goes first, which drops its connections and any signals still queued for it. The
    // transceiver follows while the backend is still held by this struct.
    ~Rig()
    {
        relay.reset();
        zir.reset();
    }

    QSharedPointer<LoopbackHidBackend> backend;
    QScopedPointer<ZIR> zir;
    QScopedPointer<Relay> relay;
    LoopbackHidPeer* peer = nullptr;
};

} // namespace

// Each test builds its own transceiver, so no queue or revision carries over. Qt Test runs
// initTestCase first and calls a function ending in _data to fill the table for the test of the
// same name.
class TestZIR : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sendCode_data();
    void sendCode();
    void secondSendWaitsForSendDone();
    void commands_data();
    void commands();
    void revisionRequestNeedsRelease16();
    void inboundReports();
    void receivedCodes();
    void learnedCode();
    void zir4LogsOtherReportsAsUnknown();
    void unplugEndsWorker();
    void openFailure();
};

// Registers the type under the spelling used in the learnRaw signatures, by which Qt looks up
// signal arguments when it has to copy or store them.
void TestZIR::initTestCase()
{
    qRegisterMetaType<QVector<quint16>>("QVector<quint16>");
}

// Expected layout: 0x00, 0x0E, a position mark, the count of bytes that follow, then the data. The
// mark is 3 for a single report, 1 for the first of several, 0 for a middle one and 2 for the
// last. Only the first report carries the two extra bytes 0x02 and 0x05, and the count includes
// them.
void TestZIR::sendCode_data()
{
    QTest::addColumn<QString>("ccf");
    QTest::addColumn<QList<QByteArray>>("reports");

    // Six words make 12 bytes, plus 2 gives the count 0x0E. A zero word from the fourth on goes
    // out as 1, while zeros among the first three stay.
    QTest::newRow("six words") << QStringLiteral("0000 006D 0000 0000 0015 0000")
                               << QList<QByteArray> { bytes({ 0x00, 0x0E, 0x03, 0x0E, 0x02, 0x05, 0x00, 0x00,
                                      0x00, 0x6D, 0x00, 0x00, 0x00, 0x01, 0x00, 0x15, 0x00, 0x01 }) };
    // An empty text still counts as one word of zero, hence 2 + 2 = 4 bytes.
    QTest::newRow("empty") << QString()
                           << QList<QByteArray> { bytes({ 0x00, 0x0E, 0x03, 0x04, 0x02, 0x05, 0, 0 }) };
    // The blank at the end adds an empty second word. It reads as 0 and stays 0, being among the
    // first three.
    QTest::newRow("trailing blank") << QStringLiteral(
        "0001 ") << QList<QByteArray> { bytes({ 0x00, 0x0E, 0x03, 0x06, 0x02, 0x05, 0, 1, 0, 0 }) };
    // The empty piece between the two blanks is the fourth word, so its 0 becomes 1.
    QTest::newRow("double blank") << QStringLiteral("1 2 3  5")
                                  << QList<QByteArray> { bytes({ 0x00, 0x0E, 0x03, 0x0C, 0x02, 0x05, 0, 1, 0,
                                         2, 0, 3, 0, 1, 0, 5 }) };
    // A word that is not hex reads as 0, and of a word that is too wide only the low 16 bits are
    // kept: 12345 becomes 0x2345.
    QTest::newRow("not hex, too wide") << QStringLiteral(
        "zz 12345") << QList<QByteArray> { bytes({ 0x00, 0x0E, 0x03, 0x06, 0x02, 0x05, 0, 0, 0x23, 0x45 }) };

    // Counting from 0x100 keeps every word nonzero, so the replacement of zeros does not play a
    // part here.
    QStringList words29;
    QByteArray body29;
    for (int i = 0; i < 29; ++i) {
        words29 << QStringLiteral("%1").arg(i + 0x100, 4, 16, QLatin1Char('0'));
        body29.append(char((i + 0x100) >> 8)).append(char((i + 0x100) & 0xFF));
    }
    // 29 words are the most that fit a single report: 58 bytes and the two extra ones make 60.
    QTest::newRow("29 words") << words29.join(QLatin1Char(' '))
                              << QList<QByteArray> { bytes({ 0x00, 0x0E, 0x03, 60, 0x02, 0x05 }) + body29 };
    // One word more forces a second report, with mark 2 and only that word's 2 bytes.
    QTest::newRow("30 words") << (words29 + QStringList { QStringLiteral("abcd") }).join(QLatin1Char(' '))
                              << QList<QByteArray> { bytes({ 0x00, 0x0E, 0x01, 60, 0x02, 0x05 }) + body29,
                                     bytes({ 0x00, 0x0E, 0x02, 2, 0xAB, 0xCD }) };
    // A later report has no extra bytes and so holds 30 words. The 60 words are split 29 + 30 + 1,
    // and the word 1 still fits the middle report.
    QStringList words60 = words29 + words29 + QStringList { QStringLiteral("1"), QStringLiteral("2") };
    QTest::newRow("60 words") << words60.join(QLatin1Char(' '))
                              << QList<QByteArray> { bytes({ 0x00, 0x0E, 0x01, 60, 0x02, 0x05 }) + body29,
                                     bytes({ 0x00, 0x0E, 0x00, 60 }) + body29 + bytes({ 0, 1 }),
                                     bytes({ 0x00, 0x0E, 0x02, 2, 0, 2 }) };
}

// Checks the report builder by itself first, then the same code sent through the worker. The peer
// never answers with 0x0F here, so the reports of one code must follow each other without waiting
// for it.
void TestZIR::sendCode()
{
    QFETCH(QString, ccf);
    QFETCH(QList<QByteArray>, reports);
    QCOMPARE(ZIR::sendReports(5, 2, ccf), reports);

    Rig rig;
    QVERIFY(QMetaObject::invokeMethod(rig.zir.data(), "sendIR", Qt::QueuedConnection, Q_ARG(uchar, 5),
        Q_ARG(uchar, 2), Q_ARG(QString, ccf)));
    QVERIFY(rig.peer->waitForReports(reports.size()));
    QList<QByteArray> expected;
    for (const QByteArray& report : reports)
        expected.append(padded(report));
    QCOMPARE(rig.peer->reports(), expected);
}

// After a code has gone out, the next one is held until the peer reports 0x0F. The second byte of
// that report is 0 for success; the 3 used below counts as failure.
void TestZIR::secondSendWaitsForSendDone()
{
    Rig rig;
    QSignalSpy finished(rig.relay.data(), &Relay::sendFinished);
    ZIR* zir = rig.zir.data();
    QMetaObject::invokeMethod(
        zir, [zir] { zir->sendIR(1, 0, QStringLiteral("0000 0001")); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        zir, [zir] { zir->sendIR(2, 0, QStringLiteral("0000 0002")); }, Qt::QueuedConnection);
    // Queued calls run in order, so once the stop has reached the peer the second sendIR has
    // already run and been held back.
    QMetaObject::invokeMethod(
        zir, [zir] { zir->stopIR(); }, Qt::QueuedConnection);
    // The stop is not held back; the second code is.
    QVERIFY(rig.peer->waitForReports(2));
    QCOMPARE(rig.peer->takeReports(),
        (QList<QByteArray> {
            padded(bytes({ 0, 0x0E, 3, 6, 0, 1, 0, 0, 0, 1 })), padded(bytes({ 0, 0x10 })) }));

    // The 0x0F both raises sendFinished for the first code and releases the second.
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x0F, 0 }))));
    QVERIFY(rig.peer->waitForReports(1));
    QCOMPARE(
        rig.peer->takeReports(), QList<QByteArray> { padded(bytes({ 0, 0x0E, 3, 6, 0, 2, 0, 0, 0, 2 })) });
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("S1"));
    QCOMPARE(finished.at(0).at(1).toBool(), true);

    // A failed send does not stop the queue either.
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x0F, 3 }))));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(1).toBool(), false);
    // Nothing is outstanding any more, so this code goes out without another 0x0F.
    QMetaObject::invokeMethod(
        zir, [zir] { zir->sendIR(3, 0, QStringLiteral("0000 0003")); }, Qt::QueuedConnection);
    QVERIFY(rig.peer->waitForReports(1));
    // If the list were empty, value(0) would give an empty array, and the comparison would fail
    // instead of reading out of range.
    QCOMPARE(rig.peer->takeReports().value(0).mid(0, 10), bytes({ 0, 0x0E, 3, 6, 0, 3, 0, 0, 0, 3 }));
}

// The methods are called by name, so they must stay invokable through the meta-object. The
// keyboard bytes follow 0x11 in the order of the arguments.
void TestZIR::commands_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("stop") << QByteArray("stopIR") << bytes({ 0x00, 0x10 });
    QTest::newRow("learn") << QByteArray("learn") << bytes({ 0x00, 0x21 });
    QTest::newRow("cancel learn") << QByteArray("cancelLearn") << bytes({ 0x00, 0x22 });
    QTest::newRow("keyboard") << QByteArray("setKeyboard") << bytes({ 0x00, 0x11, 0x04, 0x1E, 0xE1, 0xFF });
}

void TestZIR::commands()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, report);
    Rig rig;
    // invokeMethod matches the argument list exactly, so the one method with arguments needs its
    // own call.
    if (method == "setKeyboard") {
        QVERIFY(QMetaObject::invokeMethod(rig.zir.data(), method.constData(), Qt::QueuedConnection,
            Q_ARG(uchar, 0x04), Q_ARG(uchar, 0x1E), Q_ARG(uchar, 0xE1), Q_ARG(uchar, 0xFF)));
    } else {
        QVERIFY(QMetaObject::invokeMethod(rig.zir.data(), method.constData(), Qt::QueuedConnection));
    }
    QVERIFY(rig.peer->waitForReports(1));
    QCOMPARE(rig.peer->reports(), QList<QByteArray> { padded(report) });
}

// The revision request 0x30 is sent from release 16 on; with 15 the call must write nothing.
void TestZIR::revisionRequestNeedsRelease16()
{
    {
        Rig rig(true, 15);
        static_cast<ZIR1*>(rig.zir.data())->getHardwareVersionFromHardware();
        // A request would have been written before this learn command, so finding 0x21 as the only
        // report shows that none was.
        QMetaObject::invokeMethod(rig.zir.data(), "learn", Qt::QueuedConnection);
        QVERIFY(rig.peer->waitForReports(1));
        QCOMPARE(rig.peer->reports(), QList<QByteArray> { padded(bytes({ 0x00, 0x21 })) });
    }
    Rig rig(true, 16);
    static_cast<ZIR1*>(rig.zir.data())->getHardwareVersionFromHardware();
    QVERIFY(rig.peer->waitForReports(1));
    QCOMPARE(rig.peer->reports(), QList<QByteArray> { padded(bytes({ 0x00, 0x30 })) });
}

void TestZIR::inboundReports()
{
    Rig rig;
    QSignalSpy buttons(rig.relay.data(), &Relay::buttonPressed);
    QSignalSpy revisions(rig.relay.data(), &Relay::hardwareRevision);
    QCOMPARE(int(rig.zir->getHardwareRevision()), 0);

    // From the third byte on the report holds pairs of button and status. Of (1,2), (0,5), (3,0)
    // and (4,1) only the first and last are raised, since a zero in either place drops the pair.
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x10, 0x77, 1, 2, 0, 5, 3, 0, 4, 1 }))));
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x30, 7 }))));
    // The revision report was sent last, so once its signal is here the button signals are too and
    // need no wait of their own.
    QTRY_COMPARE(revisions.count(), 1);
    QCOMPARE(buttons.count(), 2);
    QCOMPARE(buttons.at(0),
        (QList<QVariant> {
            QStringLiteral("S1"), QVariant::fromValue<uchar>(1), QVariant::fromValue<uchar>(2) }));
    QCOMPARE(buttons.at(1),
        (QList<QVariant> {
            QStringLiteral("S1"), QVariant::fromValue<uchar>(4), QVariant::fromValue<uchar>(1) }));
    QCOMPARE(revisions.at(0), (QList<QVariant> { QStringLiteral("S1"), QVariant::fromValue<uchar>(7) }));
    QCOMPARE(int(rig.zir->getHardwareRevision()), 7);
}

// A 0x0A report gives the number of words, then the words with the high byte first. A code may run
// on into further reports.
void TestZIR::receivedCodes()
{
    Rig rig;
    QSignalSpy hashes(rig.relay.data(), &Relay::receiveIRHash);
    QSignalSpy buttons(rig.relay.data(), &Relay::buttonPressed);
    // 6 words give nothing; the button report after it proves the worker has passed it.
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x0A, 6, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6 }))));
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x10, 0, 9, 1 }))));
    QTRY_COMPARE(buttons.count(), 1);
    QCOMPARE(hashes.count(), 0);

    // 40 words over two reports.
    QList<quint16> words;
    // The header and 31 words fill the first report exactly, 2 + 62 = 64 bytes. The other 9 words
    // start at byte 0 of the second one, which has no header of its own.
    QByteArray first = bytes({ 0x0A, 40 });
    QByteArray second;
    for (int i = 0; i < 40; ++i) {
        const quint16 w = quint16(500 + 90 * (i % 5));
        words.append(w);
        (i < 31 ? first : second).append(char(w >> 8)).append(char(w & 0xFF));
    }
    QVERIFY(rig.peer->sendReport(first));
    QVERIFY(rig.peer->sendReport(inputReport(second)));
    QTRY_COMPARE(hashes.count(), 1);
    QCOMPARE(hashes.at(0).at(0).toString(), QStringLiteral("S1"));
    QCOMPARE(hashes.at(0).at(1).toString(), IRReceiver::hashOf(words));
}

// After 0x0C come the modulation, the number of pulses and a zero, then the pulses with the high
// byte first. The count of 3 keeps the zero padding out of the result.
void TestZIR::learnedCode()
{
    Rig rig;
    QSignalSpy learned(rig.relay.data(), &Relay::learnRaw);
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x0C, 53, 3, 0, 0x08, 0xCA, 0x04, 0x65, 0x00, 0x8C }))));
    QTRY_COMPARE(learned.count(), 1);
    QCOMPARE(learned.at(0).at(0).toString(), QStringLiteral("S1"));
    QCOMPARE(learned.at(0).at(1).value<QVector<quint16>>(), (QVector<quint16> { 0x08CA, 0x0465, 0x008C }));
    QCOMPARE(int(learned.at(0).at(2).value<uchar>()), 53);
}

// A ZIR4 does not interpret the button and received code reports, but logs their bytes. The 0x0F
// sent after them shows by its signal that both have been read.
void TestZIR::zir4LogsOtherReportsAsUnknown()
{
    Rig rig(false);
    QSignalSpy finished(rig.relay.data(), &Relay::sendFinished);
    // An announced message that does not come makes the test fail, so this checks the log as well
    // as silencing it.
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression(QStringLiteral("^ZIR::run / unknown packet 10 00 01 02 ")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ZIR::run / unknown packet 0a 07 ")));
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x10, 0, 1, 2 }))));
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x0A, 7 }))));
    QVERIFY(rig.peer->sendReport(inputReport(bytes({ 0x0F, 0 }))));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0), (QList<QVariant> { QStringLiteral("S4"), true }));
    QVERIFY(!rig.zir->isZIR1());
    QVERIFY(rig.zir->isZIR4());
    QCOMPARE(int(rig.zir->getHardwareRevision()), 0);
}

// Closing the peer makes the next read return -1. The worker then leaves its loop, and removed is
// raised with the serial.
void TestZIR::unplugEndsWorker()
{
    Rig rig;
    QSignalSpy removed(rig.relay.data(), &Relay::removed);
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression(QStringLiteral("^ZIR::process / hid_read returned +-1$")));
    QTest::ignoreMessage(QtDebugMsg, "ZIR::run / exiting...");
    rig.peer->close();
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("S1"));
}

// Nothing is plugged in under this path, so the constructor logs the failure but still yields an
// object. That object must report itself closed and refuse to write.
void TestZIR::openFailure()
{
    QSharedPointer<LoopbackHidBackend> backend(new LoopbackHidBackend);
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression(QStringLiteral("^ZIR::ZIR / could not open device +\"nowhere\"$")));
    ZIR4 zir(QStringLiteral("nowhere"), QStringLiteral("X"), nullptr, backend);
    QVERIFY(!zir.isOpen());
    QVERIFY(!zir.write(bytes({ 0, 0x10 })));
}

// An event loop without a GUI is enough for queued calls and signals. The moc file is included
// because the Q_OBJECT classes are declared in this source file.
QTEST_GUILESS_MAIN(TestZIR)
#include "tst_zir.moc"
