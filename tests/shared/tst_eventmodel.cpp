// The palette model of registered events: rows, live learning, row objects and drag bytes.

#include "shared/eventmodel.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

class TstEventModel : public QObject
{
    Q_OBJECT

private slots:
    void addRemoveAndClear()
    {
        EventModel model(nullptr);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.add(18, QStringLiteral("Test"), 1, 0);
        model.add(18, QStringLiteral("Test"), 1, 0);
        model.add(18, QStringLiteral("Test"), 2, 0);
        model.add(19, QStringLiteral("Test"), 1, 0);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(inserted.count(), 3);

        model.remove(18, QStringLiteral("Test"), 2);
        QCOMPARE(model.rowCount(), 2);
        model.remove(18, QStringLiteral("missing"), 1);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QVERIFY(!model.index(2, 0).isValid());
        QVERIFY(!model.index(0, 1).isValid());
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("Test"));

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
    }

    void rowsCarryTheirEvent()
    {
        EventModel model(nullptr);
        model.add(quint64(-5), QStringLiteral("press"), 4, 0);
        const QModelIndex index = model.index(0, 0);
        auto* event = qobject_cast<EventModelEvent*>(
            EventModelEvent::staticMetaObject.cast(static_cast<QObject*>(index.internalPointer())));
        QVERIFY(event);
        QCOMPARE(event->device(), quint64(-5));
        QCOMPARE(event->eventString(), QStringLiteral("press"));
        QCOMPARE(event->modifier(), 4);
        QVERIFY(model.flags(index) & Qt::ItemIsDragEnabled);
    }

    void learnsLiveOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("learnLive");
        QTest::addColumn<int>("rows");
        QTest::newRow("live") << true << 2;
        QTest::newRow("registered only") << false << 0;
    }

    void learnsLiveOnlyWhenAsked()
    {
        QFETCH(bool, learnLive);
        QFETCH(int, rows);
        EventModel model(nullptr, learnLive);
        model.eventSlot(3, QStringLiteral("a"), 0, { QStringLiteral("p") });
        model.eventSlot(3, QStringLiteral("a"), 0, {});
        model.eventSlot(-1, QStringLiteral("a"), 0, {});
        QCOMPARE(model.rowCount(), rows);
        if (learnLive) {
            // Negative device numbers widen with their sign.
            auto* event = static_cast<EventModelEvent*>(model.index(1, 0).internalPointer());
            QCOMPARE(event->device(), quint64(-1));
        }
    }

    void dragBytes()
    {
        EventModel model(nullptr);
        model.add(18, QStringLiteral("Test"), 1, 0);
        model.add(7, QString(), 0, 0);
        QCOMPARE(model.mimeTypes(), QStringList { QStringLiteral("application/events") });
        // The same row twice is written once.
        std::unique_ptr<QMimeData> mime(
            model.mimeData({ model.index(0, 0), model.index(0, 0), QModelIndex() }));
        QVERIFY(mime);
        QCOMPARE(mime->formats(), QStringList { QStringLiteral("application/events") });
        QCOMPARE(mime->data(QStringLiteral("application/events")),
            QByteArray::fromHex("0000000400310038"
                                "000000080054006500730074"
                                "000000020031"));
        // A null event string is written as a null string.
        std::unique_ptr<QMimeData> both(model.mimeData({ model.index(1, 0), model.index(0, 0) }));
        QCOMPARE(both->data(QStringLiteral("application/events")).left(14),
            QByteArray::fromHex("000000020037"
                                "ffffffff"
                                "00000002"));
    }

    void listsAreTakenInOneChange()
    {
        EventModel model(nullptr, false);
        model.add(1, QStringLiteral("old"), 0, 0);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QList<EventModel::Kind> kinds;
        for (int i = 0; i < 1000; ++i)
            kinds.append({ 2, QString::number(i), i % 3 });
        kinds.append({ 2, QStringLiteral("0"), 0 }); // listed twice
        model.setAll(kinds);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(model.rowCount(), 1000);
        QVERIFY(!model.contains(1, QStringLiteral("old"), 0));
        QCOMPARE(model.data(model.index(999, 0)).toString(), QStringLiteral("999"));

        model.addAll(
            { { 3, QStringLiteral("x"), 0 }, { 2, QStringLiteral("5"), 2 }, { 3, QStringLiteral("y"), 1 } });
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 1000);
        QCOMPARE(inserted.first().at(2).toInt(), 1001);

        // The back end drops its oldest kinds: one removal for the run at the top, one for the
        // row elsewhere, and the rows after them move up.
        model.removeAll(
            { { 2, QStringLiteral("0"), 0 }, { 2, QStringLiteral("1"), 1 }, { 2, QStringLiteral("2"), 2 },
                { 2, QStringLiteral("500"), 2 }, { 9, QStringLiteral("none"), 0 } });
        QCOMPARE(removed.count(), 2);
        QCOMPARE(model.rowCount(), 998);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("3"));
        QCOMPARE(model.data(model.index(496, 0)).toString(), QStringLiteral("499"));
        QCOMPARE(model.data(model.index(497, 0)).toString(), QStringLiteral("501"));
        QCOMPARE(model.data(model.index(997, 0)).toString(), QStringLiteral("y"));
        // Single removals find their row among the moved ones.
        model.remove(2, QStringLiteral("501"), 0);
        QCOMPARE(model.data(model.index(497, 0)).toString(), QStringLiteral("502"));
        QVERIFY(!model.contains(2, QStringLiteral("501"), 0));
    }

    void saysWhenFull()
    {
        EventModel model(nullptr);
        model.setMaxEvents(3);
        QSignalSpy full(&model, &EventModel::fullChanged);
        model.eventSlot(1, QStringLiteral("a"), 0, {});
        model.eventSlot(1, QStringLiteral("b"), 0, {});
        QVERIFY(!model.isFull());
        model.eventSlot(1, QStringLiteral("c"), 0, {});
        QVERIFY(model.isFull());
        QCOMPARE(full.count(), 1);
        QCOMPARE(full.first().first().toBool(), true);
        model.remove(1, QStringLiteral("a"), 0);
        QCOMPARE(full.count(), 2);
        QCOMPARE(full.last().first().toBool(), false);
    }

    void liveEventsNeverGrowItWithoutBound()
    {
        // Live events run ahead of the back end's removals; far past the limit the oldest rows
        // make room even when no removal comes.
        EventModel model(nullptr);
        model.setMaxEvents(100);
        for (int i = 0; i < 5000; ++i)
            model.eventSlot(1, QString::number(i), 0, {});
        QVERIFY(model.rowCount() >= 100);
        QVERIFY(model.rowCount() < 300);
        QCOMPARE(model.data(model.index(model.rowCount() - 1, 0)).toString(), QStringLiteral("4999"));
        QVERIFY(model.contains(1, QStringLiteral("4999"), 0));
        QVERIFY(!model.contains(1, QStringLiteral("0"), 0));
        // A lower limit trims at once.
        model.setMaxEvents(10);
        QVERIFY(model.rowCount() < 300 - 90);
    }
};

QTEST_MAIN(TstEventModel)
#include "tst_eventmodel.moc"
