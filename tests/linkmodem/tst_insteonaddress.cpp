#include "insteonaddress.h"
#include "shared/streamhelpers.h"

#include <QTest>

class tst_InsteonAddress : public QObject
{
    Q_OBJECT
private slots:
    void fromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("stored");
        QTest::newRow("lower case") << "1a.2b.3c" << true << "1A.2B.3C";
        QTest::newRow("upper case") << "0A.FF.01" << true << "0A.FF.01";
        QTest::newRow("two parts") << "1A.2B" << false << "DE.AD.01";
        QTest::newRow("four parts") << "1A.2B.3C.4D" << false << "DE.AD.01";
        QTest::newRow("empty part") << "1A..3C" << false << "DE.AD.01";
        QTest::newRow("not hex") << "zz.00.00" << false << "DE.AD.01";
        QTest::newRow("low eight bits") << "1FF.00.00" << true << "FF.00.00";
        QTest::newRow("wraps to zero") << "100.00.00" << true << "00.00.00";
    }
    void fromString()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, stored);
        InsteonAddress address(0xDE, 0xAD, 0x01);
        QCOMPARE(address.fromString(text), ok);
        QCOMPARE(address.toString(), stored);
    }

    void bytes()
    {
        InsteonAddress address;
        QVERIFY(!address.fromByteArray(QByteArray::fromHex("1122"), 0));
        QVERIFY(!address.fromByteArray(QByteArray::fromHex("112233"), 1));
        QCOMPARE(address, InsteonAddress());
        QVERIFY(address.fromByteArray(QByteArray::fromHex("00112233"), 1));
        QCOMPARE(address, InsteonAddress(0x11, 0x22, 0x33));
        QByteArray out("x");
        address.appendTo(out);
        QCOMPARE(out, QByteArray("x") + QByteArray::fromHex("112233"));
        QVERIFY(address != InsteonAddress(0x11, 0x22, 0x34));
    }

    void stream()
    {
        QByteArray bytes;
        *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << InsteonAddress(0x1A, 0x2B, 0x3C);
        QCOMPARE(bytes, QByteArray::fromHex("1a2b3c"));
        InsteonAddress back;
        *Nortavex::makeStream(bytes, QIODevice::ReadOnly) >> back;
        QCOMPARE(back.toString(), QStringLiteral("1A.2B.3C"));
    }
};

QTEST_GUILESS_MAIN(tst_InsteonAddress)
#include "tst_insteonaddress.moc"
