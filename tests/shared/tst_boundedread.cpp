// The reader every plug-in and the engine decode a peer's records with: values written by Qt's own
// operators read back the same, and an element count that the remaining bytes cannot hold fails
// the stream at once, without reserving room for it and without touching the value.
#include "shared/boundedread.h"
#include "shared/messagecodec.h"
#include "shared/streamhelpers.h"

#include <QBuffer>
#include <QtTest>

using namespace Nortavex;

namespace
{

enum Kind {
    IntList,
    WordVector,
    TextList,
    ByteArray,
    Text,
    TextMap,
    NumberHash,
    TextSet,
    ListOfLists,
    Variants
};

// A record holding one value of the kind as Qt writes it.
QByteArray written(Kind kind)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    prepareStream(out);
    switch (kind) {
    case IntList:
        out << QList<qint32> { 1, -2, 0x7fffffff };
        break;
    case WordVector:
        out << QVector<quint16> { 9000, 4500, 1 };
        break;
    case TextList:
        out << QStringList { QStringLiteral("ttyS0"), QString(), QStringLiteral("ttyUSB1") };
        break;
    case ByteArray:
        out << QByteArray("\0\1\2", 3);
        break;
    case Text:
        out << QStringLiteral("Küche ☃");
        break;
    case TextMap:
        out << QMap<QString, QString> { { QStringLiteral("a"), QStringLiteral("1") },
            { QStringLiteral("b"), QString() } };
        break;
    case NumberHash:
        out << QHash<QString, qint32> { { QStringLiteral("x"), 5 }, { QStringLiteral("y"), -5 } };
        break;
    case TextSet:
        out << QSet<QString> { QStringLiteral("one"), QStringLiteral("two") };
        break;
    case ListOfLists:
        out << QList<QStringList> { { QStringLiteral("a") }, {},
            { QStringLiteral("b"), QStringLiteral("c") } };
        break;
    case Variants:
        out << QVariantList { 1, QStringLiteral("two"), QVariantMap { { QStringLiteral("k"), 3.5 } } };
        break;
    }
    return bytes;
}

// A record that announces `count` elements of the kind and then holds only `tail`.
QByteArray announced(quint32 count, const QByteArray& tail)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    prepareStream(out);
    out << count;
    out.writeRawData(tail.constData(), tail.size());
    return bytes;
}

// Reads the record as the kind with the bounded reader and with Qt's own, and compares: whether
// the bounded one succeeded, whether the two agree where it did, and whether a failure left the
// value as it was.
template <typename T> void check(const QByteArray& record, bool expectOk, const T& before)
{
    T value = before;
    QDataStream in(record);
    prepareStream(in);
    bool threw = false;
    bool ok = false;
    try {
        ok = BoundedRead::readValue(in, value);
    } catch (...) {
        threw = true;
    }
    QVERIFY(!threw);
    QCOMPARE(ok, expectOk);
    QCOMPARE(in.status() == QDataStream::Ok, expectOk);
    if (!expectOk) {
        QCOMPARE(value, before);
        return;
    }
    QVERIFY(in.atEnd());
    T qtValue;
    QDataStream qtIn(record);
    prepareStream(qtIn);
    qtIn >> qtValue;
    QCOMPARE(value, qtValue);
}

void checkKind(Kind kind, const QByteArray& record, bool expectOk)
{
    switch (kind) {
    case IntList:
        return check(record, expectOk, QList<qint32> { 42 });
    case WordVector:
        return check(record, expectOk, QVector<quint16> { 42 });
    case TextList:
        return check(record, expectOk, QStringList { QStringLiteral("kept") });
    case ByteArray:
        return check(record, expectOk, QByteArray("kept"));
    case Text:
        return check(record, expectOk, QStringLiteral("kept"));
    case TextMap:
        return check(
            record, expectOk, QMap<QString, QString> { { QStringLiteral("kept"), QStringLiteral("1") } });
    case NumberHash:
        return check(record, expectOk, QHash<QString, qint32> { { QStringLiteral("kept"), 1 } });
    case TextSet:
        return check(record, expectOk, QSet<QString> { QStringLiteral("kept") });
    case ListOfLists:
        return check(record, expectOk, QList<QStringList> { { QStringLiteral("kept") } });
    case Variants:
        return check(record, expectOk, QVariantList { QStringLiteral("kept") });
    }
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TstBoundedRead : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatQtWrites_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("list of numbers") << IntList;
        QTest::newRow("vector of words") << WordVector;
        QTest::newRow("list of texts with a null one") << TextList;
        QTest::newRow("byte array") << ByteArray;
        QTest::newRow("text beyond Latin-1") << Text;
        QTest::newRow("map of texts") << TextMap;
        QTest::newRow("hash of numbers") << NumberHash;
        QTest::newRow("set of texts") << TextSet;
        QTest::newRow("list of lists") << ListOfLists;
        QTest::newRow("loose values") << Variants;
    }

    void readsWhatQtWrites()
    {
        QFETCH(Kind, kind);
        checkKind(kind, written(kind), true);
        // Any record cut short fails whole: nothing half read is handed on.
        const QByteArray whole = written(kind);
        for (int size = 0; size < whole.size(); ++size)
            checkKind(kind, whole.left(size), false);
    }

    // The counts a peer may announce: none, the largest signed and the largest unsigned, each with
    // four bytes behind; and counts one past what the bytes can hold.
    void countsThePresentBytesCannotHoldFail_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("ok");
        const QByteArray four("abcd", 4);
        const struct {
            const char* name;
            Kind kind;
        } kinds[] = { { "list of numbers", IntList }, { "vector of words", WordVector },
            { "list of texts", TextList }, { "map of texts", TextMap }, { "hash of numbers", NumberHash },
            { "set of texts", TextSet }, { "list of lists", ListOfLists }, { "loose values", Variants },
            { "byte array", ByteArray }, { "text", Text } };
        for (const auto& k : kinds) {
            QTest::addRow("%s, count 0", k.name) << k.kind << announced(0, QByteArray()) << true;
            QTest::addRow("%s, count 2^31-1", k.name) << k.kind << announced(0x7fffffffu, four) << false;
            QTest::addRow("%s, count 2^32-2", k.name) << k.kind << announced(0xfffffffeu, four) << false;
        }
        // The largest unsigned count is a null text or byte array, as Qt writes one; for a
        // container it is a count like any other.
        for (const auto& k : kinds)
            QTest::addRow("%s, count 2^32-1", k.name)
                << k.kind
                << announced(0xffffffffu, k.kind == ByteArray || k.kind == Text ? QByteArray() : four)
                << (k.kind == ByteArray || k.kind == Text);
        // Two numbers announced, eight bytes present: they fit; nine announced do not.
        QTest::newRow("list of numbers, exactly present")
            << IntList << announced(2, QByteArray(8, '\1')) << true;
        QTest::newRow("list of numbers, one more than present")
            << IntList << announced(3, QByteArray(8, '\1')) << false;
        // Each word takes two bytes: three in six bytes, not four.
        QTest::newRow("vector of words, exactly present")
            << WordVector << announced(3, QByteArray(6, '\1')) << true;
        QTest::newRow("vector of words, one more than present")
            << WordVector << announced(4, QByteArray(6, '\1')) << false;
        // A text of 2^31 - 2 bytes announced in a short record.
        QTest::newRow("text, 2 GiB announced") << Text << announced(0x7ffffffeu, four) << false;
        QTest::newRow("text, odd byte count") << Text << announced(3, QByteArray(3, 'a')) << false;
    }

    void countsThePresentBytesCannotHoldFail()
    {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, record);
        QFETCH(bool, ok);
        checkKind(kind, record, ok);
    }

    // Several values in one call stop at the first that fails, and so does every call after it.
    void valuesStopAtTheFirstFailure()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            prepareStream(out);
            out << true << QStringLiteral("name") << quint32(0x7fffffffu) << qint32(7);
        }
        QDataStream in(bytes);
        prepareStream(in);
        bool flag = false;
        QString name;
        QStringList list { QStringLiteral("kept") };
        qint32 after = -1;
        QVERIFY(!BoundedRead::readValues(in, flag, name, list, after));
        QVERIFY(flag);
        QCOMPARE(name, QStringLiteral("name"));
        QCOMPARE(list, QStringList { QStringLiteral("kept") });
        QCOMPARE(after, -1);
        QVERIFY(!BoundedRead::readValue(in, after));
        QCOMPARE(after, -1);
    }

    // A channel's arguments go through the same reader.
    void channelArgumentsAreBounded()
    {
        QByteArray record = announced(0x7fffffffu, QByteArray("abcd", 4));
        QMap<QString, QString> map;
        QVERIFY(!unpackArgs(record, map));
        QList<quint64> ids;
        QVERIFY(!unpackArgs(record, ids));
        QVector<QByteArray> blobs;
        QVERIFY(!unpackArgs(record, blobs));
        QList<quint64> good;
        QVERIFY(unpackArgs(packArgs(QList<quint64> { 1, 2, 3 }), good));
        QCOMPARE(good, (QList<quint64> { 1, 2, 3 }));
    }

    // On a device that cannot tell what remains, a count past the largest list is refused.
    void sequentialDevicesCapTheCount()
    {
        QByteArray bytes = announced(BoundedRead::MaxListLength + 1, QByteArray(8, '\0'));
        struct Pipe : QBuffer {
            using QBuffer::QBuffer;
            bool isSequential() const override { return true; }
        } pipe(&bytes);
        QVERIFY(pipe.open(QIODevice::ReadOnly));
        QDataStream in(&pipe);
        prepareStream(in);
        QList<qint32> list;
        QVERIFY(!BoundedRead::readValue(in, list));
    }
};

QTEST_GUILESS_MAIN(TstBoundedRead)
#include "tst_boundedread.moc"
