#include "shared/failurereport.h"

#include <QTest>

using Nortavex::FailureReport;

class tst_FailureReport : public QObject
{
    Q_OBJECT
private slots:
    void toldOncePerChange()
    {
        FailureReport report(100, 1000);
        QVERIFY(!report.isFailing());
        QVERIFY(!report.recover());
        QVERIFY(report.fail(QStringLiteral("A::open / cannot open")));
        QVERIFY(!report.fail(QStringLiteral("A::open / cannot open")));
        QVERIFY(!report.fail(QStringLiteral("A::open / cannot open")));
        QCOMPARE(report.reason(), QStringLiteral("A::open / cannot open"));
        QVERIFY(report.fail(QStringLiteral("A::check / no answer")));
        QVERIFY(report.isFailing());
        QVERIFY(report.recover());
        QVERIFY(!report.recover());
        QVERIFY(!report.isFailing());
        // The same reason after a recovery is a new change.
        QVERIFY(report.fail(QStringLiteral("A::check / no answer")));
    }

    void retriesSlowDown_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("longest");
        QTest::addColumn<QList<int>>("delays");
        QTest::newRow("doubling to the longest")
            << 100 << 1000 << QList<int> { 100, 200, 400, 800, 1000, 1000 };
        QTest::newRow("longest not a power of two")
            << 5000 << 60000 << QList<int> { 5000, 10000, 20000, 40000, 60000, 60000 };
        QTest::newRow("longest below first") << 300 << 100 << QList<int> { 300, 300, 300 };
        QTest::newRow("near the int limit")
            << 0x40000000 << 0x7fffffff << QList<int> { 0x40000000, 0x7fffffff, 0x7fffffff };
    }

    void retriesSlowDown()
    {
        QFETCH(int, first);
        QFETCH(int, longest);
        QFETCH(QList<int>, delays);
        FailureReport report(first, longest);
        QList<int> got;
        for (int i = 0; i < delays.size(); ++i)
            got << report.nextRetryMs();
        QCOMPARE(got, delays);
        // A recovery starts again from the first delay; so does a reset.
        report.fail(QStringLiteral("x"));
        report.recover();
        QCOMPARE(report.nextRetryMs(), delays.first());
        report.nextRetryMs();
        report.resetRetry();
        QCOMPARE(report.nextRetryMs(), delays.first());
    }
};

QTEST_GUILESS_MAIN(tst_FailureReport)
#include "tst_failurereport.moc"
