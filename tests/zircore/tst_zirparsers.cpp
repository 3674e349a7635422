/*
 * Feeds hand-made reports to the receive, learn, button, send-result and revision parsers and
 * checks the signals they emit, with no manager or device involved. Every report goes through
 * feed, whose result tells whether the parser has its whole message or wants another report. Codes
 * may span several reports, so one parser object is kept while these are fed in order. The hash
 * tests fix the rule that IRReceiver::hashOf follows, and the received-code tests then use that
 * function for their expected values.
 */
#include "buttonparser.h"
#include "hardwarerevisionparser.h"
#include "irlearnparser.h"
#include "irreceiver.h"
#include "irsendparser.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

// Needed for the word lists that the hash and receivedCode tables store in their columns.
Q_DECLARE_METATYPE(QList<quint16>)

namespace
{

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// High byte first, the order in which the parsers read words: 0x1A2B becomes 1A 2B.
QByteArray wordBytes(const QList<quint16>& words)
{
    QByteArray out;
    for (quint16 w : words)
        out.append(char(w >> 8)).append(char(w & 0xFF));
    return out;
}

// Returns what add returns: true once the message is complete, even if nothing was emitted for it,
// and false while more reports are needed.
bool feed(ZIRParser& parser, const QByteArray& report)
{
    // A heap copy of exactly the report's length, so a read past its end is caught.
    QScopedArrayPointer<unsigned char> copy(new unsigned char[std::max(report.size(), 1)]);
    // The buffer has at least one element, so an empty report still gets a valid pointer.
    memcpy(copy.data(), report.constData(), std::size_t(report.size()));
    return parser.add(copy.data(), unsigned(report.size()));
}

} // namespace

class TestZIRParsers : public QObject
{
    Q_OBJECT
private slots:
    void hash_data();
    void hash();
    void hashClassesAreNotSymmetric();
    void receivedCode_data();
    void receivedCode();
    void receivedCodeOverTwoReports();
    void receivedCodeOddLength();
    void learnedCode_data();
    void learnedCode();
    void buttons();
    void sendDone_data();
    void sendDone();
    void revision();
};

// Expected values are class numbers, one byte per word, with the first and last word left out.
// Each word takes the number of a class it fits or opens the next one.
void TestZIRParsers::hash_data()
{
    QTest::addColumn<QList<quint16>>("words");
    QTest::addColumn<QByteArray>("classBytes");
    QTest::newRow("empty") << QList<quint16>() << QByteArray();
    // The outer 100 and the last 560 are dropped. Then 9000, 4500, 560 and 1690 open classes 0 to
    // 3, and the two remaining 560s fall back into class 2.
    QTest::newRow("typical") << QList<quint16> { 100, 9000, 4500, 560, 1690, 560, 560, 560 }
                             << bytes({ 0, 1, 2, 3, 2, 2 });
    // The words that count are 0, 0, 5, 0. A class of value 0 takes another 0 but not 5, and it
    // must be matched without dividing by it.
    QTest::newRow("zero class") << QList<quint16> { 1, 0, 0, 5, 0, 9 } << bytes({ 0, 0, 1, 0 });
}

void TestZIRParsers::hash()
{
    QFETCH(QList<quint16>, words);
    QFETCH(QByteArray, classBytes);
    // No words give an empty string, not the MD5 of empty input.
    const QString expected = words.isEmpty()
        ? QString()
        : QString::fromLatin1(QCryptographicHash::hash(classBytes, QCryptographicHash::Md5).toHex());
    QCOMPARE(IRReceiver::hashOf(words), expected);
}

void TestZIRParsers::hashClassesAreNotSymmetric()
{
    // hashOf skips the first and last word, so a dummy is put at each end to make every word of
    // the argument count.
    auto classesOf = [](QList<quint16> inner) {
        inner.prepend(0);
        inner.append(0);
        return IRReceiver::hashOf(inner);
    };
    // 560 takes 700 (5*140/560 = 1) but not 800 (5*240/560 = 2); 800 takes 560.
    QCOMPARE(classesOf({ 560, 700 }), classesOf({ 560, 560 }));
    QVERIFY(classesOf({ 560, 800 }) != classesOf({ 560, 560 }));
    // Compared with 800, the difference is 5*240/800 = 1 in integer arithmetic, which still fits.
    // The value that opened the class is the divisor, so order matters.
    QCOMPARE(classesOf({ 800, 560 }), classesOf({ 800, 800 }));
}

void TestZIRParsers::receivedCode_data()
{
    QTest::addColumn<QList<quint16>>("words");
    QTest::addColumn<bool>("hashed");
    // Seven words are enough for a hash and six are not.
    QTest::newRow("7 words") << QList<quint16> { 1, 2, 3, 4, 5, 6, 7 } << true;
    QTest::newRow("6 words") << QList<quint16> { 1, 2, 3, 4, 5, 6 } << false;
    QTest::newRow("0 words") << QList<quint16>() << false;
}

void TestZIRParsers::receivedCode()
{
    QFETCH(QList<quint16>, words);
    QFETCH(bool, hashed);
    IRReceiver parser(nullptr);
    QSignalSpy spy(&parser, &IRReceiver::hash);
    QByteArray report = bytes({ 0x0A, words.size() }) + wordBytes(words);
    // Seven words fill 16 bytes, so 48 zeros follow; the count in the second byte keeps them out
    // of the code.
    report.append(QByteArray(64 - report.size(), '\0'));
    // A code too short to be hashed is still a finished message, so add returns true and just the
    // signal is missing.
    QVERIFY(feed(parser, report));
    QCOMPARE(spy.count(), hashed ? 1 : 0);
    if (hashed)
        QCOMPARE(spy.at(0).at(0).toString(), IRReceiver::hashOf(words));
}

void TestZIRParsers::receivedCodeOverTwoReports()
{
    // 40 words at 64 bytes a report: 31 in the first, 9 in the second; a button report read
    // in between is taken as words of the code.
    QList<quint16> words;
    for (int i = 0; i < 40; ++i)
        words.append(quint16(1000 + 37 * i));
    IRReceiver parser(nullptr);
    QSignalSpy spy(&parser, &IRReceiver::hash);
    // Two header bytes and 31 words make exactly 64 bytes; 9 of the 40 words are still due.
    QVERIFY(!feed(parser, bytes({ 0x0A, 40 }) + wordBytes(words.mid(0, 31))));
    const QByteArray buttonReport = bytes({ 0x10, 0, 1, 2, 0, 0, 0, 0, 0, 0 });
    QVERIFY(!feed(parser, buttonReport));
    QList<quint16> taken = words.mid(0, 31);
    // The ten bytes of the button report read as five words: 10 00, 01 02 and three zeros. That
    // makes 36 of 40.
    taken << 0x1000 << 0x0102 << 0 << 0 << 0;
    QByteArray rest = wordBytes(words.mid(31, 4));
    // Four words complete the count, 31 + 5 + 4 = 40. The 0x55 filler behind them would change the
    // hash if it were read.
    rest.append(QByteArray(64 - rest.size(), '\x55'));
    taken += words.mid(31, 4);
    QVERIFY(feed(parser, rest));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), IRReceiver::hashOf(taken));
}

void TestZIRParsers::receivedCodeOddLength()
{
    // A report of odd length: its last byte is not half a word and nothing past it is read.
    QList<quint16> words { 10, 20, 30, 40, 50, 60, 70 };
    IRReceiver parser(nullptr);
    QSignalSpy spy(&parser, &IRReceiver::hash);
    // Holds the words 10 and 20 and a lone byte, so 2 of 7 words are in.
    QVERIFY(!feed(parser, bytes({ 0x0A, 7, 0, 10, 0, 20, 0 })));
    // The next report starts on a fresh word. Were the lone byte kept, the remaining five words
    // would all be shifted by one byte.
    QVERIFY(feed(parser, wordBytes(words.mid(2))));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), IRReceiver::hashOf(words));
}

void TestZIRParsers::learnedCode_data()
{
    QTest::addColumn<QList<QByteArray>>("reports");
    // Here chunks is the number of received signals expected, 0 or 1.
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("pulses");
    QTest::addColumn<int>("modulation");

    // The header is four bytes: 0x0C, modulation 53, count 2 and a byte that is ignored, here
    // 0xEE. The pulses are 0x0102 and 0x0304; the trailing 9, 9 lies beyond the count.
    QTest::newRow("one report") << QList<QByteArray> { bytes({ 0x0C, 53, 2, 0xEE, 1, 2, 3, 4, 9, 9 }) } << 1
                                << 2 << 53;
    // 255 is the most that a one-byte count can announce. This report holds 30 pulses and each
    // later one 32, so after seven more there are 254, and the eighth supplies the last one with
    // 31 words to spare.
    QByteArray full = bytes({ 0x0C, 40, 255, 0 });
    full.append(QByteArray(60, '\x01'));
    QList<QByteArray> many { full };
    for (int i = 0; i < 8; ++i)
        many.append(QByteArray(64, '\x02'));
    QTest::newRow("255 pulses, rest ignored") << many << 1 << 255 << 40;
    // A count of 0 ends the message at once: add returns true, a debug line is logged and no
    // signal follows.
    QTest::newRow("announces 0") << QList<QByteArray> { bytes({ 0x0C, 40, 0, 0, 1, 2 }) } << 0 << 0 << 0;
    // The lone 3 is dropped and the next report starts a new pulse, giving 0x0102 and 0x0405.
    QTest::newRow("odd length") << QList<QByteArray> { bytes({ 0x0C, 40, 2, 0, 1, 2, 3 }), bytes({ 4, 5 }) }
                                << 1 << 2 << 40;
}

void TestZIRParsers::learnedCode()
{
    QFETCH(QList<QByteArray>, reports);
    QFETCH(int, chunks);
    QFETCH(int, pulses);
    QFETCH(int, modulation);
    IRLearnParser parser(nullptr);
    QSignalSpy spy(&parser, &IRLearnParser::received);
    if (chunks == 0)
        QTest::ignoreMessage(QtDebugMsg, "IRLearnParser::add / too many pulses.");
    bool done = false;
    // Keeps the result of the last report, the one that must complete the code.
    for (const QByteArray& report : reports)
        done = feed(parser, report);
    QVERIFY(done);
    QCOMPARE(spy.count(), chunks);
    if (chunks) {
        const auto received = spy.at(0).at(0).value<QVector<quint16>>();
        QCOMPARE(received.size(), pulses);
        QCOMPARE(int(spy.at(0).at(1).value<uchar>()), modulation);
        // Sizes alone would not show a pulse built from the wrong bytes, so this row compares the
        // values too.
        if (QByteArray(QTest::currentDataTag()) == "odd length")
            QCOMPARE(received, (QVector<quint16> { 0x0102, 0x0405 }));
    }
}

void TestZIRParsers::buttons()
{
    ButtonParser parser(nullptr);
    QSignalSpy spy(&parser, &ButtonParser::button);
    // The second byte, 0x77, is skipped. Of the pairs (1,2), (0,5), (3,0) and (4,1), those with a
    // zero in either half emit nothing, which leaves two signals.
    QVERIFY(feed(parser, bytes({ 0x10, 0x77, 1, 2, 0, 5, 3, 0, 4, 1 })));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(int(spy.at(0).at(0).value<uchar>()), 1);
    QCOMPARE(int(spy.at(0).at(1).value<uchar>()), 2);
    QCOMPARE(int(spy.at(1).at(0).value<uchar>()), 4);
    QCOMPARE(int(spy.at(1).at(1).value<uchar>()), 1);
    // A short report has no pairs beyond its end.
    QVERIFY(feed(parser, bytes({ 0x10, 0, 7 })));
    // The 7 has no second half, so it emits nothing; the report still counts as complete.
    QCOMPARE(spy.count(), 2);
}

void TestZIRParsers::sendDone_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("success");
    // Zero is the one result that means success; 1 and 255 stand for both ends of the failing
    // range.
    QTest::newRow("0") << 0 << true;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("255") << 255 << false;
}

void TestZIRParsers::sendDone()
{
    QFETCH(int, result);
    QFETCH(bool, success);
    IRSendParser parser(nullptr);
    QSignalSpy spy(&parser, &IRSendParser::sendFinished);
    // Two bytes are enough: the result follows the command directly.
    QVERIFY(feed(parser, bytes({ 0x0F, result })));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), success);
}

void TestZIRParsers::revision()
{
    HardwareRevisionParser parser(nullptr);
    QSignalSpy spy(&parser, &HardwareRevisionParser::revision);
    // The revision is the byte after 0x30, and a single report completes the message.
    QVERIFY(feed(parser, bytes({ 0x30, 9 })));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(spy.at(0).at(0).value<uchar>()), 9);
}

QTEST_GUILESS_MAIN(TestZIRParsers)
#include "tst_zirparsers.moc"
