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
};

QTEST_MAIN(TstEventModel)
#include "tst_eventmodel.moc"
