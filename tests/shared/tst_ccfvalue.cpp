/*
 * Checks that a CCFValue survives serialization, that unsuitable text is refused without changing
 * the value, and how its stored forms differ from the ones given out for sending. The getters'
 * flag decides which is read: true returns the text as stored, false returns it normalized and
 * uses the other form when its own is blank. Each test run, including each data row, starts from
 * fresh values, so no state passes between them.
 */
#include "shared/ccfvalue.h"

#include <QTest>

using Nortavex::CCFValue;

class tst_CCFValue : public QObject
{
    Q_OBJECT
private slots:
    // The rows mix upper and lower case, missing forms and stray spaces, because serializing must
    // keep the text exactly and not tidy it. The empty row must load again too, although
    // notSerializedText refuses an empty string: a value with nothing in it still serializes to
    // text that can be recognized.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("odd");
        QTest::addColumn<QString>("even");
        QTest::addColumn<int>("repeats");
        QTest::newRow("both") << QStringLiteral("0000 006D 0001") << QStringLiteral("0000 006d 0002") << 3;
        QTest::newRow("odd only") << QStringLiteral("0000 006D") << QString() << 2;
        QTest::newRow("even only") << QString() << QStringLiteral("0000 0067") << 0;
        QTest::newRow("empty") << QString() << QString() << 0;
        QTest::newRow("odd spacing kept") << QStringLiteral(" 0 6d  ") << QString() << 1;
    }

    void roundTrip()
    {
        QFETCH(QString, odd);
        QFETCH(QString, even);
        QFETCH(int, repeats);
        CCFValue value;
        value.setOddCCF(odd);
        value.setEvenCCF(even);
        value.setRepeats(repeats);
        CCFValue back;
        QVERIFY(back.deserialize(value.serialize()));
        // The stored text is read here, because with false the "odd only" row would return the odd
        // form for the missing even one.
        QCOMPARE(back.oddCCF(true), odd);
        QCOMPARE(back.evenCCF(true), even);
        QCOMPARE(back.repeats(), repeats);
    }

    // Each row is refused for its own reason: no JSON at all, JSON that is not an object, no known
    // field, a field of the wrong type, a number out of range, or a missing closing brace.
    void notSerializedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain ccf") << QStringLiteral("0000 006D 0000 0001");
        QTest::newRow("array") << QStringLiteral("[1,2]");
        QTest::newRow("object without fields") << QStringLiteral("{\"x\":1}");
        QTest::newRow("odd not text") << QStringLiteral("{\"odd\":5}");
        // Here and in the next row odd is valid and only repeats is wrong, so a reader that stored
        // odd before checking repeats would overwrite the old "0001".
        QTest::newRow("repeats not number") << QStringLiteral("{\"odd\":\"0000\",\"repeats\":\"2\"}");
        QTest::newRow("negative repeats") << QStringLiteral("{\"odd\":\"0000\",\"repeats\":-1}");
        QTest::newRow("truncated") << QStringLiteral("{\"odd\":\"0000\"");
    }

    void notSerializedText()
    {
        QFETCH(QString, text);
        CCFValue value;
        // The value is filled first with data that no row contains, so a partial load or a reset
        // would be noticed.
        value.setOddCCF(QStringLiteral("0001"));
        value.setRepeats(4);
        QVERIFY(!value.deserialize(text));
        // Nothing lost.
        QCOMPARE(value.oddCCF(true), QStringLiteral("0001"));
        QCOMPARE(value.repeats(), 4);
    }

    void rawAndFallback_data()
    {
        QTest::addColumn<QString>("odd");
        QTest::addColumn<QString>("even");
        QTest::addColumn<QString>("oddRaw");
        QTest::addColumn<QString>("evenRaw");
        QTest::addColumn<QString>("oddSent");
        QTest::addColumn<QString>("evenSent");
        // The odd form stands in for the missing even one when sending, and 006d becomes 006D; the
        // stored texts keep their lower case and their gap.
        QTest::newRow("only odd") << QStringLiteral("0000 006d") << QString() << QStringLiteral("0000 006d")
                                  << QString() << QStringLiteral("0000 006D") << QStringLiteral("0000 006D");
        QTest::newRow("only even") << QString() << QStringLiteral("0000 0067") << QString()
                                   << QStringLiteral("0000 0067") << QStringLiteral("0000 0067")
                                   << QStringLiteral("0000 0067");
        QTest::newRow("both") << QStringLiteral("0000 0001") << QStringLiteral("0000 0002")
                              << QStringLiteral("0000 0001") << QStringLiteral("0000 0002")
                              << QStringLiteral("0000 0001") << QStringLiteral("0000 0002");
        // With nothing to fall back on, both sent forms stay empty.
        QTest::newRow("neither") << QString() << QString() << QString() << QString() << QString()
                                 << QString();
        // Two spaces count as missing for sending, yet the stored text keeps them.
        QTest::newRow("blank even falls back")
            << QStringLiteral("0000") << QStringLiteral("  ") << QStringLiteral("0000")
            << QStringLiteral("  ") << QStringLiteral("0000") << QStringLiteral("0000");
    }

    void rawAndFallback()
    {
        QFETCH(QString, odd);
        QFETCH(QString, even);
        CCFValue value;
        value.setOddCCF(odd);
        value.setEvenCCF(even);
        // QTEST compares with the named column of the current row, so the expected values need no
        // QFETCH.
        QTEST(value.oddCCF(true), "oddRaw");
        QTEST(value.evenCCF(true), "evenRaw");
        QTEST(value.oddCCF(false), "oddSent");
        QTEST(value.evenCCF(false), "evenSent");
    }

    void normalizeIsIdempotentAndInventsNothing()
    {
        CCFValue value;
        // Groups are split at any run of spaces or tabs, padded to four digits and put in upper
        // case, so 6d becomes 006D; outer spaces go.
        value.setOddCCF(QStringLiteral("  0000 6d\t0022   abcd "));
        value.normalize();
        QCOMPARE(value.oddCCF(true), QStringLiteral("0000 006D 0022 ABCD"));
        QVERIFY(value.evenCCF(true).isEmpty()); // a missing form stays missing
        // The serialized text covers both forms and the repeats, so one comparison shows that a
        // second normalize changes none of them.
        const QString once = value.serialize();
        value.normalize();
        QCOMPARE(value.serialize(), once);
    }

    void negativeRepeatsRefused()
    {
        CCFValue value;
        // Starting from 2 tells a refusal apart from clamping: after -5 the value must still be 2,
        // not 0.
        value.setRepeats(2);
        value.setRepeats(-5);
        QCOMPARE(value.repeats(), 2);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_CCFValue)
#include "tst_ccfvalue.moc"
