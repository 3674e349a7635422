/*
 * Checks GacReader, which turns bytes from a stream into a GACPtr result, for both of its record
 * kinds. A GAC+ record is begun by processGacPlus with true and then read by calls with false,
 * repeated as the buffer grows; processTN reads a given number of flag and name pairs. Both report
 * Complete, Incomplete or Invalid and leave bytes after the record in the buffer, and takeResult
 * hands over what was read. Most input is built with RecordWriter, and describe() flattens a
 * result to text lines for comparison.
 */
#include "gacreader.h"
#include "recordwriter.h"

#include <QtTest>

#include <limits>

using Nortavex::GACPtr;
using Nortavex::GacReader;
using TunelinkTest::RecordWriter;

Q_DECLARE_METATYPE(GacReader::Status)

namespace
{

// One line per item and one for the header, so a mismatch shows where it is.
QStringList describe(const GACPtr& gac)
{
    // A null result gives a line of its own, so a comparison fails with readable text instead of
    // crashing here.
    QStringList lines;
    if (!gac)
        return { QStringLiteral("no result") };
    // Header text and fields go into one arg() call, which fills both places at once; a %1 inside
    // the header text is then not taken for a place marker.
    lines << QStringLiteral("images=%1 total=%2 second=%3 start=%4 header=%5 fields=%6")
                 .arg(gac->imageCount())
                 .arg(gac->totalCount())
                 .arg(gac->secondCount())
                 .arg(gac->startIndex())
                 .arg(gac->headerText(), gac->fields().join(QLatin1Char('|')));
    for (const auto& item : gac->items()) {
        // The first pixel stands for the whole picture, which is enough because the test images
        // are filled with one colour; a null image reads as none.
        const QImage picture = item->image();
        lines << QStringLiteral("#%1 file=%2 values=%3 sub=%4 extras=%5 image=%6")
                     .arg(item->index())
                     .arg(item->isFile())
                     .arg(item->values().join(QLatin1Char('|')))
                     .arg(item->subCount())
                     .arg(item->extras().join(QLatin1Char('|')),
                         picture.isNull() ? QStringLiteral("none") : picture.pixelColor(0, 0).name());
    }
    return lines;
}

const QStringList nameArtist { QStringLiteral("Name"), QStringLiteral("Artist") };

} // namespace

class TestGacReader : public QObject
{
    Q_OBJECT
private slots:
    void readString_data();
    void readString();
    void readBool();
    void gacPlus_data();
    void gacPlus();
    // Shares the table of gacPlus, so a row added there is also tested at each split point.
    void gacPlusSplitAtEveryByte_data() { gacPlus_data(); }
    void gacPlusSplitAtEveryByte();
    void gacPlusLeavesFollowingBytes();
    void laterRecordWithoutSubCounts();
    void invalidRecords_data();
    void invalidRecords();
    void tnRecord();
    void tnWaitsForAllPairs();
    void tnEmpty();
    void fieldLookup();
};

void TestGacReader::readString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offsetAfter");

    // A length of zero or more counts UTF-8 bytes. The text has 5 ASCII characters and a two-byte
    // é, 7 bytes, and with the 4 bytes of the length the offset ends at 11.
    QTest::newRow("utf8") << RecordWriter().utf8(QStringLiteral("Jazz é")).bytes() << int(GacReader::Complete)
                          << QStringLiteral("Jazz é") << 11;
    QTest::newRow("empty") << RecordWriter().int32(0).bytes() << int(GacReader::Complete) << QString() << 4;
    // A negative length counts UTF-16 units, low byte first: -3 means 3 units or 6 bytes, so the
    // offset ends at 10. The size is passed to QByteArray because the data holds zero bytes, which
    // would otherwise end it.
    QTest::newRow("utf16 three units")
        << RecordWriter().int32(-3).raw(QByteArray("A\0\xe9\0\x3b\x26", 6)).bytes()
        << int(GacReader::Complete) << QStringLiteral("A\u00e9\u263b") << 10;
    // Two of the four length bytes are there. Incomplete has to leave the offset at 0, so that the
    // same string can be read again once more bytes have come.
    QTest::newRow("short length") << QByteArray("\x03\x00", 2) << int(GacReader::Incomplete) << QString()
                                  << 0;
    QTest::newRow("short utf8") << RecordWriter().int32(5).raw("abcd").bytes() << int(GacReader::Incomplete)
                                << QString() << 0;
    QTest::newRow("short utf16") << RecordWriter().int32(-3).raw(QByteArray("A\0B\0C", 5)).bytes()
                                 << int(GacReader::Incomplete) << QString() << 0;
    // The smallest qint32 has no positive counterpart, so negating it would overflow. It has to be
    // refused before that.
    QTest::newRow("most negative length") << RecordWriter().int32(std::numeric_limits<qint32>::min()).bytes()
                                          << int(GacReader::Invalid) << QString() << 0;
    // 0x7ffffff0 units would take 4294967264 bytes, more than an int can hold. Invalid is the
    // answer here, since Incomplete would mean waiting for data that can never fit.
    QTest::newRow("utf16 longer than any buffer")
        << RecordWriter().int32(-0x7ffffff0).bytes() << int(GacReader::Invalid) << QString() << 0;
}

void TestGacReader::readString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(int, offsetAfter);
    int offset = 0;
    QString value;
    QCOMPARE(int(GacReader::readString(bytes, offset, value)), status);
    QCOMPARE(offset, offsetAfter);
    // The text counts only after Complete; for the other two results the status and the untouched
    // offset are what matters.
    if (status == GacReader::Complete)
        QCOMPARE(value, text);
}

void TestGacReader::readBool()
{
    // Just the 1 reads as true; being nonzero is not enough, as 2, -1 and 0x100 show. Each value
    // takes four bytes, which makes the final offset 16.
    const QByteArray bytes = RecordWriter().int32(1).int32(2).int32(-1).int32(0x100).bytes();
    int offset = 0;
    QList<bool> values;
    bool value = false;
    // The loop ends when no bytes are left and readBool no longer reports Complete.
    while (GacReader::readBool(bytes, offset, value) == GacReader::Complete)
        values << value;
    QCOMPARE(values, (QList<bool> { true, false, false, false }));
    QCOMPARE(offset, 16);
}

void TestGacReader::gacPlus_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("expected");

    {
        // The arguments are the image count, the flags for sub counts and extras, the total, the
        // fields, the first index and the number of items. Items are numbered from the first
        // index, here 40 and 41, and the total of 120 does not limit or extend what is read.
        RecordWriter w = TunelinkTest::gacHeader(0, true, true, 120, nameArtist, 40, 2);
        // The sub count also tells how many extras follow: 2 here, then x1 and x2, while the
        // second item has 0 and ends there.
        w.boolean(false).utf8(QStringLiteral("Kind of Blue")).utf8(QStringLiteral("Miles")).int32(2);
        w.utf8(QStringLiteral("x1")).utf8(QStringLiteral("x2"));
        w.boolean(true).utf8(QStringLiteral("So What")).utf8(QString()).int32(0);
        QTest::newRow("sub counts and extras")
            << w.bytes()
            << QStringList { QStringLiteral(
                                 "images=0 total=120 second=121 start=40 header=header fields=Name|Artist"),
                   QStringLiteral("#40 file=0 values=Kind of Blue|Miles sub=2 extras=x1|x2 image=none"),
                   QStringLiteral("#41 file=1 values=So What| sub=0 extras= image=none") };
    }
    {
        RecordWriter w = TunelinkTest::gacHeader(1, false, false, 1, { QStringLiteral("Name") }, 0, 1);
        w.boolean(false).utf16(QStringLiteral("Ünïcode")).image(TunelinkTest::encodedImage(Qt::red));
        QTest::newRow("one image, utf16 name")
            << w.bytes()
            << QStringList { QStringLiteral("images=1 total=1 second=2 start=0 header=header fields=Name"),
                   QStringLiteral("#0 file=0 values=Ünïcode sub=0 extras= image=#ff0000") };
    }
    {
        // With an image count of 2 both pictures have to be read to reach the sub count of 9
        // behind them, but the item keeps the first, blue one.
        RecordWriter w = TunelinkTest::gacHeader(2, true, false, 1, { QStringLiteral("Name") }, 3, 1);
        w.boolean(true).utf8(QStringLiteral("a")).image(TunelinkTest::encodedImage(Qt::blue));
        w.image(TunelinkTest::encodedImage(Qt::green)).int32(9);
        QTest::newRow("second image read and dropped")
            << w.bytes()
            << QStringList { QStringLiteral("images=2 total=1 second=2 start=3 header=header fields=Name"),
                   QStringLiteral("#3 file=1 values=a sub=9 extras= image=#0000ff") };
    }
    {
        RecordWriter w = TunelinkTest::gacHeader(1, false, false, 1, { QStringLiteral("Name") }, 0, 1);
        // The image is written by hand: a length of 3, a number, a string, then 3 bytes that are
        // no picture. As the length is right, the reader can step over them, and the record
        // completes with a null image.
        w.boolean(false).utf8(QStringLiteral("broken")).int32(3).int32(0).utf8(QString()).raw("xyz");
        QTest::newRow("undecodable image is null")
            << w.bytes()
            << QStringList { QStringLiteral("images=1 total=1 second=2 start=0 header=header fields=Name"),
                   QStringLiteral("#0 file=0 values=broken sub=0 extras= image=none") };
    }
    {
        // Extras are announced without a sub count, so there is no number to say how many follow.
        // The item must end after its file flag, with no extras.
        RecordWriter w = TunelinkTest::gacHeader(0, false, true, 5, {}, 0, 1);
        w.boolean(1);
        QTest::newRow("extras without sub count")
            << w.bytes()
            << QStringList { QStringLiteral("images=0 total=5 second=6 start=0 header=header fields="),
                   QStringLiteral("#0 file=1 values= sub=0 extras= image=none") };
    }
    {
        QTest::newRow("no items")
            << TunelinkTest::gacHeader(0, true, true, 0, nameArtist, 0, 0).bytes()
            << QStringList { QStringLiteral(
                   "images=0 total=0 second=1 start=0 header=header fields=Name|Artist") };
    }
}

void TestGacReader::gacPlus()
{
    QFETCH(QByteArray, record);
    QFETCH(QStringList, expected);
    GacReader reader;
    QByteArray buffer = record;
    // Starting a record consumes nothing, so the second call still finds it whole. The split test
    // depends on this, as it passes its record here and cuts it up afterwards.
    reader.processGacPlus(buffer, true);
    QCOMPARE(int(reader.processGacPlus(buffer, false)), int(GacReader::Complete));
    QCOMPARE(describe(reader.takeResult()), expected);
    QVERIFY(buffer.isEmpty());
}

void TestGacReader::gacPlusSplitAtEveryByte()
{
    QFETCH(QByteArray, record);
    QFETCH(QStringList, expected);
    // Split 0 starts with an empty buffer, and split at the full size delivers everything in one
    // go, so the check for Incomplete is left out there.
    for (int split = 0; split <= record.size(); ++split) {
        GacReader reader;
        reader.processGacPlus(record, true);
        QByteArray buffer = record.left(split);
        if (split < record.size())
            QCOMPARE(int(reader.processGacPlus(buffer, false)), int(GacReader::Incomplete));
        // The rest is added to the same buffer, not to a fresh copy. What the reader has already
        // taken out is kept in its own state, and giving it those bytes again would read them
        // twice.
        buffer.append(record.mid(split));
        QCOMPARE(int(reader.processGacPlus(buffer, false)), int(GacReader::Complete));
        QCOMPARE(describe(reader.takeResult()), expected);
        QVERIFY(buffer.isEmpty());
    }
    // And one byte at a time.
    GacReader reader;
    QByteArray buffer;
    reader.processGacPlus(buffer, true);
    GacReader::Status status = GacReader::Incomplete;
    for (char byte : record) {
        // Checked before a byte is added, so a record that completes before its last byte fails
        // the test.
        QCOMPARE(int(status), int(GacReader::Incomplete));
        buffer.append(byte);
        status = reader.processGacPlus(buffer, false);
    }
    QCOMPARE(int(status), int(GacReader::Complete));
    QCOMPARE(describe(reader.takeResult()), expected);
}

void TestGacReader::gacPlusLeavesFollowingBytes()
{
    // The record ends without a mark, so the reader must stop at its exact last byte or the text
    // line behind it would be damaged.
    QByteArray buffer = TunelinkTest::gacHeader(0, false, false, 0, {}, 0, 0).bytes() + "V MP.Volume 3\n";
    GacReader reader;
    reader.processGacPlus(buffer, true);
    QCOMPARE(int(reader.processGacPlus(buffer, false)), int(GacReader::Complete));
    QCOMPARE(buffer, QByteArray("V MP.Volume 3\n"));
}

void TestGacReader::laterRecordWithoutSubCounts()
{
    RecordWriter first = TunelinkTest::gacHeader(0, true, true, 1, { QStringLiteral("Name") }, 0, 1);
    first.boolean(false).utf8(QStringLiteral("a")).int32(1).utf8(QStringLiteral("e"));
    // The second record has neither sub counts nor extras, so the 1 and the e of the first must
    // not show up in it although the reader is the same.
    RecordWriter second = TunelinkTest::gacHeader(0, false, false, 1, { QStringLiteral("Name") }, 0, 1);
    second.boolean(false).utf8(QStringLiteral("b"));
    GacReader reader;
    QByteArray buffer = first.bytes();
    reader.processGacPlus(buffer, true);
    QCOMPARE(int(reader.processGacPlus(buffer, false)), int(GacReader::Complete));
    reader.takeResult();
    buffer = second.bytes();
    reader.processGacPlus(buffer, true);
    QCOMPARE(int(reader.processGacPlus(buffer, false)), int(GacReader::Complete));
    const GACPtr gac = reader.takeResult();
    QCOMPARE(gac->items().size(), 1);
    QCOMPARE(gac->items().first()->subCount(), 0);
    QVERIFY(gac->items().first()->extras().isEmpty());
}

void TestGacReader::invalidRecords_data()
{
    QTest::addColumn<QByteArray>("record");
    // The offsets 34 here and 42 in the next row count into the bytes that gacHeader makes for an
    // empty field list. They have to be adjusted when its layout changes.
    QTest::newRow("negative field count") << TunelinkTest::gacHeader(0, false, false, 0, {}, 0, 0)
                                                 .bytes()
                                                 .replace(34, 4, QByteArray("\xff\xff\xff\xff", 4));
    QTest::newRow("negative item count")
        << RecordWriter()
               .raw(TunelinkTest::gacHeader(0, false, false, 0, {}, 0, 0).bytes().left(42))
               .int32(-2)
               .int32(0)
               .bytes();
    RecordWriter image = TunelinkTest::gacHeader(1, false, false, 1, {}, 0, 1);
    // Without fields the image follows the file flag directly, and -5 is its length.
    image.boolean(false).int32(-5).int32(0).utf8(QString());
    QTest::newRow("negative image length") << image.bytes();
    RecordWriter extras = TunelinkTest::gacHeader(0, true, true, 1, {}, 0, 1);
    // The sub count of -1 is also the number of extras to read.
    extras.boolean(false).int32(-1);
    QTest::newRow("negative extras count") << extras.bytes();
    RecordWriter text = TunelinkTest::gacHeader(0, false, false, 1, { QStringLiteral("Name") }, 0, 1);
    text.boolean(false).int32(std::numeric_limits<qint32>::min());
    QTest::newRow("string length out of range") << text.bytes();
}

void TestGacReader::invalidRecords()
{
    QFETCH(QByteArray, record);
    GacReader reader;
    QByteArray buffer = record;
    reader.processGacPlus(buffer, true);
    QCOMPARE(int(reader.processGacPlus(buffer, false)), int(GacReader::Invalid));
    // A refused record must leave no partial result to pick up.
    QVERIFY(!reader.takeResult());
}

void TestGacReader::tnRecord()
{
    QByteArray buffer = RecordWriter()
                            .int32(1)
                            .utf8(QStringLiteral("Track.mp3"))
                            .int32(0)
                            .utf16(QStringLiteral("Folder"))
                            .raw("rest")
                            .bytes();
    GacReader reader;
    // The number of pairs comes from the caller, as the record does not hold it. It becomes the
    // total, and the names appear under a field called Name so that lookups work as for GAC+.
    QCOMPARE(int(reader.processTN(buffer, 2)), int(GacReader::Complete));
    QCOMPARE(describe(reader.takeResult()),
        (QStringList { QStringLiteral("images=0 total=2 second=2 start=0 header= fields=Name"),
            QStringLiteral("#0 file=1 values=Track.mp3 sub=0 extras= image=none"),
            QStringLiteral("#1 file=0 values=Folder sub=0 extras= image=none") }));
    QCOMPARE(buffer, QByteArray("rest"));
}

void TestGacReader::tnWaitsForAllPairs()
{
    const QByteArray record
        = RecordWriter().int32(1).utf8(QStringLiteral("a")).int32(1).utf8(QStringLiteral("b")).bytes();
    GacReader reader;
    for (int split = 0; split < record.size(); ++split) {
        QByteArray buffer = record.left(split);
        QCOMPARE(int(reader.processTN(buffer, 2)), int(GacReader::Incomplete));
        // Unlike GAC+, an incomplete TN record stays in the buffer whole, and the next call starts
        // again at the first pair. That is why one reader can serve all splits, each with a new
        // buffer.
        QCOMPARE(buffer.size(), split);
    }
    QByteArray buffer = record;
    QCOMPARE(int(reader.processTN(buffer, 2)), int(GacReader::Complete));
    QCOMPARE(reader.takeResult()->items().size(), 2);
}

void TestGacReader::tnEmpty()
{
    // The two bytes are too few for even one flag, yet a count of 0 has to complete at once and
    // leave them alone.
    QByteArray buffer("\x01\x00", 2);
    GacReader reader;
    QCOMPARE(int(reader.processTN(buffer, 0)), int(GacReader::Complete));
    const GACPtr gac = reader.takeResult();
    QVERIFY(gac->items().isEmpty());
    QCOMPARE(gac->totalCount(), 0);
    QCOMPARE(buffer.size(), 2);
    QCOMPARE(int(reader.processTN(buffer, -1)), int(GacReader::Invalid));
}

void TestGacReader::fieldLookup()
{
    QByteArray tn = RecordWriter().int32(0).utf8(QStringLiteral("Rock")).bytes();
    GacReader reader;
    reader.processTN(tn, 1);
    const GACPtr names = reader.takeResult();
    QCOMPARE(names->value(names->items().first(), QStringLiteral("Name"), QString()), QStringLiteral("Rock"));
    // Field names are case sensitive, so name is not found and the default comes back. A null item
    // gives the default too.
    QCOMPARE(names->value(names->items().first(), QStringLiteral("name"), QStringLiteral("d")),
        QStringLiteral("d"));
    QCOMPARE(names->value(Nortavex::GACItemPtr(), QStringLiteral("Name"), QStringLiteral("d")),
        QStringLiteral("d"));

    RecordWriter w = TunelinkTest::gacHeader(
        0, false, false, 1, { QStringLiteral("Title"), QStringLiteral("Name") }, 0, 1);
    // Name is the second field here, so a lookup has to use the field's position and return n, not
    // the first string.
    w.boolean(false).utf8(QStringLiteral("t")).utf8(QStringLiteral("n"));
    QByteArray buffer = w.bytes();
    reader.processGacPlus(buffer, true);
    QCOMPARE(int(reader.processGacPlus(buffer, false)), int(GacReader::Complete));
    const GACPtr gac = reader.takeResult();
    QString out;
    QVERIFY(gac->value(gac->items().first(), QStringLiteral("Name"), out));
    QCOMPARE(out, QStringLiteral("n"));
    QCOMPARE(gac->value(gac->items().first(), QStringLiteral("Album"), QString()), QString());

    // An item with fewer strings than fields.
    auto shortItem = Nortavex::GACItemPtr::create(
        false, QStringList { QStringLiteral("t") }, QStringList(), 0, QImage());
    // Name sits at position 1 but the item has a single string, so the lookup must report failure
    // instead of reading past the end.
    QVERIFY(!gac->value(shortItem, QStringLiteral("Name"), out));
}

QTEST_GUILESS_MAIN(TestGacReader)
#include "tst_gacreader.moc"
