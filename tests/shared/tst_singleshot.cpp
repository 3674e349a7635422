#include "shared/singleshot.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using Nortavex::SingleShot;

class tst_SingleShot : public QObject {
    Q_OBJECT
private slots:
    void zeroDelayRunsOnLaterPass()
    {
        int calls = 0;
        QObject context;
        SingleShot::singleShot(0, [&] { ++calls; }, &context);
        QCOMPARE(calls, 0); // never inside the call
        QTRY_COMPARE(calls, 1);
        QTRY_VERIFY(context.children().isEmpty()); // detached and deleted after firing
    }

    void contextDeathCancels()
    {
        int calls = 0;
        auto* context = new QObject;
        SingleShot::singleShot(5, [&] { ++calls; }, context);
        delete context;
        QTest::qWait(30); // the only way to show that nothing runs is to let time pass
        QCOMPARE(calls, 0);
    }

    void nullContextAndEmptyFunction()
    {
        int calls = 0;
        SingleShot::singleShot(1, [&] { ++calls; }, nullptr);
        SingleShot::singleShot(1, {}, nullptr);
        QTRY_COMPARE(calls, 1);
    }

    void restartRunsOnce()
    {
        int calls = 0;
        QObject context;
        auto* shot = new SingleShot([&] { ++calls; }, &context);
        shot->start(20);
        shot->start(20);
        QTRY_COMPARE(calls, 1);
        QTest::qWait(40);
        QCOMPARE(calls, 1);
    }

    void functionDeletingItsContextIsSafe()
    {
        int calls = 0;
        auto* context = new QObject;
        QPointer<QObject> guard(context);
        SingleShot::singleShot(0, [&] { ++calls; delete context; }, context);
        QTRY_COMPARE(calls, 1);
        QVERIFY(guard.isNull());
    }

    void keptObjectSurvivesFiring()
    {
        int calls = 0;
        auto* shot = new SingleShot([&] { ++calls; }, false, nullptr);
        QPointer<SingleShot> guard(shot);
        shot->start(0);
        QTRY_COMPARE(calls, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard.isNull());
        shot->start(0); // still usable
        QTRY_COMPARE(calls, 2);
        delete shot;
    }
};

QTEST_GUILESS_MAIN(tst_SingleShot)
#include "tst_singleshot.moc"
