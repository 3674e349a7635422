// The records written directly for the rows of the Log must be the very bytes the stream-based
// packing gives: front ends of every version read them with QDataStream.
#include "../../platform/shared/recordwriter.h"

#include "shared/messagecodec.h"

#include <QtTest>

using namespace Nortavex;

class tst_RecordWriter : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheStream_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<qint32>("number");
        QTest::addColumn<quint64>("id");
        QTest::addColumn<bool>("flag");

        QTest::newRow("plain") << QStringLiteral("the event") << QStringList { QStringLiteral("a") } << 7
                               << quint64(42) << true;
        QTest::newRow("null text, no list") << QString() << QStringList() << -1 << quint64(0) << false;
        QTest::newRow("empty texts") << QString(QLatin1String(""))
                                     << QStringList { QString(), QStringLiteral("") }
                                     << std::numeric_limits<qint32>::min() << quint64(1) << true;
        QTest::newRow("beyond latin and the basic plane")
            << QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80")
            << QStringList { QString::fromUtf8("\xf0\x9f\x92\xa1"), QStringLiteral("x") }
            << std::numeric_limits<qint32>::max() << std::numeric_limits<quint64>::max() << false;
        QTest::newRow("long") << QString(70000, QChar(0x1234))
                              << QStringList(QVector<QString>(300, QStringLiteral("item")).toList()) << 123456
                              << quint64(0x0102030405060708ull) << true;
    }

    void sameBytesAsTheStream()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, texts);
        QFETCH(qint32, number);
        QFETCH(quint64, id);
        QFETCH(bool, flag);

        // The shapes of the three rows: an event sent, a log line, a node run.
        QCOMPARE(record(number, text, number, texts), packArgs(number, text, number, texts));
        QCOMPARE(record(number, text, text, text, id), packArgs(number, text, text, text, id));
        QCOMPARE(record(text, id, flag), packArgs(text, id, flag));
        // A frame's fields, byte arrays among them.
        const QByteArray bytes = text.toUtf8();
        QCOMPARE(record(quint8(5), text, QString(), text, bytes),
            packArgs(quint8(5), text, QString(), text, bytes));
        QCOMPARE(record(QByteArray(), QByteArray("")), packArgs(QByteArray(), QByteArray("")));

        // Appended behind what a buffer holds already, which stays.
        QByteArray out("head");
        appendRecord(out, text, id);
        QCOMPARE(out, QByteArray("head") + packArgs(text, id));
    }
};

QTEST_GUILESS_MAIN(tst_RecordWriter)
#include "tst_recordwriter.moc"
