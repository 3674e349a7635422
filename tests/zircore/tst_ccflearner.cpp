#include "ccflearner.h"

#include <QSignalSpy>
#include <QtTest>

namespace
{

// With the carrier fixed at 38000 Hz a pulse value v stands for 4v + 26 µs at odd chunk
// positions (marks) and 4v - 26 µs at even ones: durations below are chosen to come out exact.
const int testCarrier = 38000;
const int testPeriod = 26;

QVector<quint16> pulsesFor(const QVector<int>& durations)
{
    QVector<quint16> pulses;
    for (int i = 0; i < durations.size(); ++i) {
        const int raw = (i % 2) ? durations.at(i) - testPeriod : durations.at(i) + testPeriod;
        Q_ASSERT(raw % 4 == 0);
        pulses.append(quint16(raw / 4));
    }
    return pulses;
}

QString learn(const QVector<int>& durations)
{
    CCFLearner learner;
    learner.setOverrideFrequency(testCarrier);
    learner.receive(QString(), pulsesFor(durations), 0);
    return learner.ccf();
}

int pairCountMismatch(const QString& ccf)
{
    const QStringList words = ccf.split(QLatin1Char(' '));
    return words.size() - (4 + 2 * (words.at(2).toInt(nullptr, 16) + words.at(3).toInt(nullptr, 16)));
}

} // namespace

class TestCCFLearner : public QObject
{
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void frequencyWordNeverWraps_data();
    void frequencyWordNeverWraps();
    void forms_data();
    void forms();
    void fallbackWithOddCountIsWellFormed();
    void chunksAddUp();
    void noCarrier();
    void frequency();
    void resetForgets();
};

void TestCCFLearner::words_data()
{
    QTest::addColumn<int>("microseconds");
    QTest::addColumn<bool>("rounding");
    QTest::addColumn<int>("word");
    // The worked example: a carrier of 38000 Hz gives W = 006e, which stands for 38130 Hz.
    QTest::newRow("9000 truncating") << 9000 << false << 0x0157;
    QTest::newRow("9000 rounding") << 9000 << true << 0x0157;
    QTest::newRow("4500 truncating") << 4500 << false << 0x00ab;
    QTest::newRow("4500 rounding") << 4500 << true << 0x00ac;
    // Sound limits: never 0, never wrapped.
    QTest::newRow("0 becomes 1") << 0 << true << 0x0001;
    QTest::newRow("below one period") << 10 << false << 0x0001;
    QTest::newRow("negative") << -500 << true << 0x0001;
    QTest::newRow("too long") << 2000000 << true << 0xFFFF;
}

void TestCCFLearner::words()
{
    QFETCH(int, microseconds);
    QFETCH(bool, rounding);
    QFETCH(int, word);
    QCOMPARE(int(CCFLearner::frequencyWord(38000.0)), 0x006e);
    QCOMPARE(CCFLearner::carrierOfWord(0x006e), 38130);
    QCOMPARE(int(CCFLearner::burstWord(microseconds, 38130, rounding)), word);
}

void TestCCFLearner::frequencyWordNeverWraps_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("carrier");
    QTest::newRow("no carrier") << 0.0 << 0 << 0;
    QTest::newRow("36 kHz") << 36000.0 << 0x0075 << 35849;
    QTest::newRow("64 Hz, largest word") << 64.0 << 0xFFFF << 64;
    QTest::newRow("10 Hz would wrap") << 10.0 << 0xFFFF << 64;
}

void TestCCFLearner::frequencyWordNeverWraps()
{
    QFETCH(double, frequency);
    QFETCH(int, word);
    QFETCH(int, carrier);
    QCOMPARE(int(CCFLearner::frequencyWord(frequency)), word);
    QCOMPARE(CCFLearner::carrierOfWord(quint16(word)), carrier);
}

void TestCCFLearner::forms_data()
{
    QTest::addColumn<QVector<int>>("durations");
    QTest::addColumn<QString>("ccf");

    // The same frame twice, each followed by a gap near 90-100 ms: one kind, repeat form, truncating.
    QTest::newRow("repeat only") << QVector<int> { 2, 9002, 4502, 562, 1690, 562, 90002, 9002, 4502, 562,
        1690, 562, 100002 } << QStringLiteral("0000 006e 0000 0003 0157 00ab 0015 0040 0015 0d67");
    // A first frame with a unique 40 ms gap, then repeat frames with gaps near 100 ms.
    QTest::newRow("once and repeat") << QVector<int> {
        2, 9002, 4502, 562, 1690, 562, 40002, 9002, 2250, 562, 98002, 9002, 2250, 562, 97998
    } << QStringLiteral("0000 006e 0003 0002 0157 00ac 0015 0040 0015 05f5 0157 0056 0015 0e99");
    // No long space: every duration from index 1, rounding, then the lead-out.
    QTest::newRow("no long space") << QVector<int> { 2, 9002, 4502, 562, 1690, 562 }
                                   << QStringLiteral("0000 006e 0000 0003 0157 00ac 0015 0040 0015 0f00");
    // A group averaging exactly 4000 µs is not long; one averaging 4002 is.
    QTest::newRow("4000 is not long") << QVector<int> { 2, 562, 3998, 562, 4002 }
                                      << QStringLiteral("0000 006e 0000 0003 0015 0098 0015 0099 0f00 0f00");
    QTest::newRow("4002 is long") << QVector<int> { 2, 562, 4002, 562, 4002 }
                                  << QStringLiteral("0000 006e 0000 0001 0015 0098");
    // Seen once only, or three kinds: the fallback form.
    QTest::newRow("one frame once") << QVector<int> { 2, 562, 40002, 562 }
                                    << QStringLiteral("0000 006e 0000 0002 0015 05f5 0015 0f00");
    QTest::newRow("three kinds") << QVector<int> { 2, 562, 40002, 1690, 562, 562, 98002, 4502, 97998 }
                                 << QStringLiteral(
                                        "0000 006e 0000 0005 0015 05f5 0040 0015 0015 0e99 00ac 0e99 "
                                        "0f00 0f00");
    // A space shorter than one carrier period is no time at all: its word is the smallest, 1.
    QTest::newRow("space below one period")
        << QVector<int> { 2, 562, -18, 562 } << QStringLiteral("0000 006e 0000 0002 0015 0001 0015 0f00");
}

void TestCCFLearner::forms()
{
    QFETCH(QVector<int>, durations);
    QFETCH(QString, ccf);
    CCFLearner learner;
    learner.setOverrideFrequency(testCarrier);
    QSignalSpy changed(&learner, &CCFLearner::ccfChanged);
    QVector<quint16> pulses;
    for (int i = 0; i < durations.size(); ++i) {
        const int raw = (i % 2) ? durations.at(i) - testPeriod : durations.at(i) + testPeriod;
        pulses.append(quint16(std::max(raw, 0) / 4));
    }
    learner.receive(QStringLiteral("S1"), pulses, 0);
    QCOMPARE(learner.ccf(), ccf);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), ccf);
    QCOMPARE(pairCountMismatch(learner.ccf()), 0);
}

void TestCCFLearner::fallbackWithOddCountIsWellFormed()
{
    // Five durations end on a space; the lead-out gets its pair and the count says so.
    const QString ccf = learn({ 2, 9002, 4502, 562, 1690 });
    QCOMPARE(ccf, QStringLiteral("0000 006e 0000 0003 0157 00ac 0015 0040 0f00 0f00"));
    QCOMPARE(pairCountMismatch(ccf), 0);
}

void TestCCFLearner::chunksAddUp()
{
    // Parity counts within each chunk: even-length chunks keep marks and spaces in step.
    const QVector<int> all { 2, 9002, 4502, 562, 1690, 562, 90002, 9002, 4502, 562, 1690, 562, 100002, 562 };
    CCFLearner learner;
    learner.setOverrideFrequency(testCarrier);
    QSignalSpy changed(&learner, &CCFLearner::ccfChanged);
    const QVector<quint16> pulses = pulsesFor(all);
    learner.receive(QString(), pulses.mid(0, 6), 0);
    learner.receive(QString(), pulses.mid(6), 0);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(learner.ccf(), learn(all));
    QCOMPARE(learner.ccf(), QStringLiteral("0000 006e 0000 0003 0157 00ab 0015 0040 0015 0d67"));
}

void TestCCFLearner::noCarrier()
{
    CCFLearner learner;
    learner.receive(QString(), { 10, 2250, 1125, 140, 22500, 140 }, 0);
    QCOMPARE(learner.frequency(), 0.0);
    QCOMPARE(learner.ccf(), QStringLiteral("0000 0000 0000 0003 0000 0000 0000 0000 0000 0f00"));
}

void TestCCFLearner::frequency()
{
    CCFLearner learner;
    QSignalSpy changed(&learner, &CCFLearner::frequencyChanged);
    learner.receive(QString(), {}, 53);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(learner.frequency(), 2000000.0 / 53);
    QCOMPARE(learner.frequencyAccuracy(), 0.25);

    learner.receive(QString(), {}, 0);
    QCOMPARE(changed.count(), 1);

    learner.receive(QString(), {}, 52);
    const double a = 2000000.0 / 53;
    const double b = 2000000.0 / 52;
    const double mean = (a + b) / 2;
    const double deviation = std::sqrt(((a - mean) * (a - mean) + (b - mean) * (b - mean)) / 1);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(learner.frequency(), mean);
    QCOMPARE(learner.frequencyAccuracy(), 1.0 - deviation / mean);

    learner.setOverrideFrequency(40000);
    QCOMPARE(learner.frequency(), 40000.0);
    QCOMPARE(learner.overrideFrequency(), 40000);
}

void TestCCFLearner::resetForgets()
{
    const QVector<int> chunk { 2, 9002, 4502, 562, 1690, 562 };
    CCFLearner learner;
    learner.setOverrideFrequency(testCarrier);
    learner.receive(QString(), pulsesFor({ 2, 562, 40002, 562 }), 60);
    QSignalSpy changed(&learner, &CCFLearner::frequencyChanged);
    learner.reset();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), 0.0);
    QVERIFY(learner.ccf().isEmpty());
    QCOMPARE(learner.frequencyAccuracy(), 0.0);
    QCOMPARE(learner.overrideFrequency(), testCarrier);
    learner.receive(QString(), pulsesFor(chunk), 0);
    QCOMPARE(learner.ccf(), learn(chunk));
}

QTEST_GUILESS_MAIN(TestCCFLearner)
#include "tst_ccflearner.moc"
