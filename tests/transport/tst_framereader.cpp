#include "shared/framereader.h"
#include "shared/wireprotocol.h"

#include <QtEndian>
#include <QtTest>

using namespace Nortavex;

class tst_FrameReader : public QObject
{
    Q_OBJECT
private slots:
    void framesSurviveAnySplit_data()
    {
        QTest::addColumn<int>("chunk");
        for (int chunk : { 1, 2, 3, 4, 5, 7, 64, 100000 })
            QTest::newRow(qPrintable(QStringLiteral("chunk %1").arg(chunk))) << chunk;
    }

    void framesSurviveAnySplit()
    {
        QFETCH(int, chunk);
        const QList<QByteArray> payloads { QByteArray(), QByteArray("a"), QByteArray(300, 'x'),
            QByteArray(70000, '\0') };
        QByteArray stream;
        for (const QByteArray& payload : payloads)
            stream += Wire::frame(payload);
        FrameReader reader(Wire::MaxFrameSize);
        QList<QByteArray> read;
        for (int i = 0; i < stream.size(); i += chunk) {
            QVERIFY(reader.append(stream.mid(i, chunk)));
            QByteArray payload;
            while (reader.next(payload))
                read.append(payload);
        }
        QCOMPARE(read, payloads);
        QCOMPARE(reader.buffered(), qint64(0));
        QVERIFY(!reader.hasError());
    }

    void lengthAboveTheLimitIsAnError_data()
    {
        QTest::addColumn<quint32>("limit");
        QTest::addColumn<quint32>("length");
        QTest::addColumn<bool>("error");
        QTest::newRow("at limit") << 100u << 100u << false;
        QTest::newRow("one above") << 100u << 101u << true;
        QTest::newRow("all ones") << Wire::MaxFrameSize << 0xffffffffu << true;
    }

    void lengthAboveTheLimitIsAnError()
    {
        QFETCH(quint32, limit);
        QFETCH(quint32, length);
        QFETCH(bool, error);
        FrameReader reader(limit);
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian(length, reinterpret_cast<uchar*>(header.data()));
        QCOMPARE(reader.append(header), !error);
        QCOMPARE(reader.hasError(), error);
        if (error) {
            // Nothing is taken once the stream broke the limit.
            QVERIFY(!reader.append(Wire::frame("ok")));
            QByteArray payload;
            QVERIFY(!reader.next(payload));
            QCOMPARE(reader.buffered(), qint64(0));
        }
    }

    void headerBehindAFrameIsCheckedAgainstTheNewLimit()
    {
        // The login is small; what follows it in the same read is judged by the limit set after.
        FrameReader reader(10);
        QByteArray big(4, Qt::Uninitialized);
        qToBigEndian<quint32>(50, reinterpret_cast<uchar*>(big.data()));
        QVERIFY(reader.append(Wire::frame("login") + big));
        QByteArray payload;
        reader.setMaxFrameSize(1000);
        QVERIFY(reader.next(payload));
        QCOMPARE(payload, QByteArray("login"));
        QVERIFY(!reader.hasError());
        QVERIFY(reader.append(QByteArray(50, 'y')));
        QVERIFY(reader.next(payload));
        QCOMPARE(payload.size(), 50);
    }

    void decodeRefusesMalformedRecords_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("ok");
        QTest::newRow("message") << Wire::messageFrame(QStringLiteral("t."), "b", QStringLiteral("1"),
            QStringLiteral("2")) << true;
        QTest::newRow("hello") << Wire::helloFrame(
            QByteArray(32, 'n'), QStringLiteral("id"), QStringLiteral("f"), QStringLiteral("v"))
                               << true;
        QTest::newRow("hello short nonce") << Wire::helloFrame(
            QByteArray(31, 'n'), QStringLiteral("id"), QStringLiteral("f"), QStringLiteral("v"))
                                           << false;
        QTest::newRow("login short mac") << Wire::loginFrame(
            QByteArray(32, 'n'), QByteArray(8, 'm'), QStringLiteral("f"), QStringLiteral("v"))
                                         << false;
        QTest::newRow("welcome") << Wire::welcomeFrame(QByteArray(32, 'm')) << true;
        QTest::newRow("refused") << Wire::refusedFrame(QStringLiteral("no")) << true;
        QTest::newRow("unknown kind") << Wire::frame(QByteArray(1, char(42))) << false;
        QTest::newRow("empty") << Wire::frame(QByteArray()) << false;
        const QByteArray message = Wire::messageFrame(QStringLiteral("t."), "b", QString(), QString());
        QTest::newRow("trailing byte") << Wire::frame(message.mid(4) + 'x') << false;
        QTest::newRow("cut") << Wire::frame(message.mid(4, message.size() - 6)) << false;
    }

    void decodeRefusesMalformedRecords()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, ok);
        QCOMPARE(Wire::decode(frame.mid(4)).ok, ok);
    }

    void proofsDependOnEveryInput()
    {
        const QByteArray s(32, 's'), c(32, 'c'), d("digest");
        const QByteArray base
            = Wire::proof(QStringLiteral("client"), QStringLiteral("pw"), s, c, QStringLiteral("id"), d);
        QCOMPARE(base.size(), Wire::MacSize);
        QVERIFY(base
            != Wire::proof(QStringLiteral("server"), QStringLiteral("pw"), s, c, QStringLiteral("id"), d));
        QVERIFY(base
            != Wire::proof(QStringLiteral("client"), QStringLiteral("pW"), s, c, QStringLiteral("id"), d));
        QVERIFY(base
            != Wire::proof(QStringLiteral("client"), QStringLiteral("pw"), c, s, QStringLiteral("id"), d));
        QVERIFY(base
            != Wire::proof(QStringLiteral("client"), QStringLiteral("pw"), s, c, QStringLiteral("ie"), d));
        QVERIFY(base
            != Wire::proof(
                QStringLiteral("client"), QStringLiteral("pw"), s, c, QStringLiteral("id"), QByteArray()));
        QVERIFY(Wire::equalMacs(base, base));
        QVERIFY(!Wire::equalMacs(base, base.left(31)));
        QVERIFY(Wire::randomNonce() != Wire::randomNonce());
    }
};

QTEST_MAIN(tst_FrameReader)
#include "tst_framereader.moc"
