#include "irbase/ccfirencoding.h"

#include <QtTest>

using Nortavex::CCFIrEncoding;

class tst_CCFIrEncoding : public QObject
{
    Q_OBJECT

private slots:
    void parses_data()
    {
        QTest::addColumn<QString>("ccf");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<QList<int>>("oneTime");
        QTest::addColumn<QList<int>>("repeating");
        QTest::addColumn<QString>("text");

        // Carrier word 0x6D: 109 units of 0.241246 us, about 38 kHz; durations in carrier cycles.
        QTest::newRow("learned, once and repeated")
            << QStringLiteral("0000 006D 0001 0001 0157 00AC 0015 0689") << 38029 << QList<int> { 9019, 4523 }
            << QList<int> { 552, 43993 } << QStringLiteral("0000 006D 0001 0001 0157 00AC 0015 0689");
        QTest::newRow("lower case, spread over lines")
            << QStringLiteral("  0000 006d\n0000\t0001 0157 00ac  ") << 38029 << QList<int>()
            << QList<int> { 9019, 4523 } << QStringLiteral("0000 006D 0000 0001 0157 00AC");
        QTest::newRow("short words") << QStringLiteral("0 6d 1 0 157 ac") << 38029
                                     << QList<int> { 9019, 4523 } << QList<int>()
                                     << QStringLiteral("0000 006D 0001 0000 0157 00AC");
        QTest::newRow("unmodulated") << QStringLiteral("0100 0000 0001 0000 0064 00C8") << 0
                                     << QList<int> { 24, 48 } << QList<int>()
                                     << QStringLiteral("0100 0000 0001 0000 0064 00C8");
    }

    void parses()
    {
        QFETCH(QString, ccf);
        QFETCH(int, frequency);
        QFETCH(QList<int>, oneTime);
        QFETCH(QList<int>, repeating);
        QFETCH(QString, text);

        CCFIrEncoding encoding;
        QVERIFY(encoding.parse(ccf));
        QVERIFY(encoding.isValid());
        QCOMPARE(encoding.frequency(), frequency);
        QCOMPARE(encoding.oneTime(), oneTime);
        QCOMPARE(encoding.repeating(), repeating);
        QCOMPARE(encoding.text(), text);
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("ccf");
        QTest::newRow("empty") << QString();
        QTest::newRow("header only") << QStringLiteral("0000 006D 0000 0000");
        QTest::newRow("no pairs") << QStringLiteral("0000 006D 0000 0000 0001 0002");
        QTest::newRow("one duration short") << QStringLiteral("0000 006D 0002 0000 0157 00AC 0015");
        QTest::newRow("one duration too many") << QStringLiteral("0000 006D 0001 0000 0157 00AC 0015");
        QTest::newRow("counts overflowing the text") << QStringLiteral("0000 006D FFFF FFFF 0157 00AC");
        QTest::newRow("not hexadecimal") << QStringLiteral("0000 006D 0001 0000 0157 00XG");
        QTest::newRow("word of five digits") << QStringLiteral("0000 006D 0001 0000 00157 00AC");
        QTest::newRow("negative word") << QStringLiteral("0000 006D 0001 0000 -157 00AC");
        QTest::newRow("no carrier") << QStringLiteral("0000 0000 0001 0000 0157 00AC");
        QTest::newRow("predefined code") << QStringLiteral("5000 0073 0000 0001 0001 0001");
        QTest::newRow("hex prefix") << QStringLiteral("0x0000 006D 0001 0000 0157 00AC");
    }

    void refuses()
    {
        QFETCH(QString, ccf);
        CCFIrEncoding encoding;
        QVERIFY(encoding.parse(QStringLiteral("0000 006D 0001 0000 0157 00AC")));
        QVERIFY(!encoding.parse(ccf));
        // A failed parse leaves nothing of the code before it.
        QVERIFY(!encoding.isValid());
        QVERIFY(encoding.oneTime().isEmpty());
        QVERIFY(encoding.repeating().isEmpty());
        QCOMPARE(encoding.frequency(), 0);
        QCOMPARE(encoding.text(), QString());
    }

    void longTextIsRefusedCheaply()
    {
        QString ccf = QStringLiteral("0000 006D 0000 0800");
        for (int i = 0; i < 5000; ++i)
            ccf += QStringLiteral(" 0001");
        CCFIrEncoding encoding;
        QVERIFY(!encoding.parse(ccf));
    }
};

QTEST_MAIN(tst_CCFIrEncoding)
#include "tst_ccfirencoding.moc"
