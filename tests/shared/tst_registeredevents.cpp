// The bounded list of kinds of event: what a full list drops, what seeing a kind again keeps.

#include "shared/registeredevents.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using namespace Nortavex;

namespace
{
// "A" is event text A of device 1, modifier 0; "A/2" the same with modifier 2.
Event kind(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('/'));
    return Event(parts.at(0), 1, parts.size() > 1 ? parts.at(1).toInt() : 0);
}

QStringList names(const QList<Event>& events)
{
    QStringList result;
    for (const Event& e : events)
        result << (e.modifier() ? e.eventString() + QLatin1Char('/') + QString::number(e.modifier())
                                : e.eventString());
    return result;
}
} // namespace

class TstRegisteredEvents : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheMostRecentlySeen_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("dropped");

        QTest::newRow("room left") << 3 << QStringList { "A", "B", "A" } << QStringList { "B", "A" }
                                   << QStringList {};
        QTest::newRow("oldest goes") << 2 << QStringList { "A", "B", "C" } << QStringList { "B", "C" }
                                     << QStringList { "A" };
        QTest::newRow("seen again stays")
            << 2 << QStringList { "A", "B", "A", "C" } << QStringList { "A", "C" } << QStringList { "B" };
        QTest::newRow("modifier is part of the kind")
            << 2 << QStringList { "A", "A/2", "A" } << QStringList { "A/2", "A" } << QStringList {};
        QTest::newRow("a stream of new texts") << 2 << QStringList { "1", "2", "3", "4", "5" }
                                               << QStringList { "4", "5" } << QStringList { "1", "2", "3" };
        QTest::newRow("one kind only")
            << 1 << QStringList { "A", "B", "B", "A" } << QStringList { "A" } << QStringList { "A", "B" };
    }

    void keepsTheMostRecentlySeen()
    {
        QFETCH(int, limit);
        QFETCH(QStringList, seen);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, dropped);
        RegisteredEvents list(limit);
        QList<Event> added, gone;
        for (const QString& name : qAsConst(seen))
            list.touch(kind(name), &added, &gone);
        QCOMPARE(names(list.events()), listed);
        QCOMPARE(names(gone), dropped);
        QCOMPARE(list.size(), listed.size());
        QVERIFY(list.size() <= limit);
        for (const QString& name : qAsConst(dropped)) {
            if (!listed.contains(name))
                QVERIFY(!list.contains(kind(name)));
        }
    }

    void payloadsAreNotPartOfAKind()
    {
        RegisteredEvents list(10);
        QList<Event> added;
        QVERIFY(list.touch(Event(QStringLiteral("A"), 3, 1, { QStringLiteral("p") }), &added, nullptr));
        QVERIFY(!list.touch(Event(QStringLiteral("A"), 3, 1, { QStringLiteral("q") }), &added, nullptr));
        QCOMPARE(added.size(), 1);
        QVERIFY(added.first().payloads().isEmpty());
        QVERIFY(list.events().first().payloads().isEmpty());
    }

    void aLowerLimitDropsAtOnce()
    {
        RegisteredEvents list(5);
        for (const QString& name : { "A", "B", "C", "D", "E" })
            list.touch(kind(name), nullptr, nullptr);
        list.touch(kind(QStringLiteral("A")), nullptr, nullptr);
        QVERIFY(list.isFull());
        QList<Event> gone;
        list.setLimit(2, &gone);
        QCOMPARE(names(gone), (QStringList { "B", "C", "D" }));
        QCOMPARE(names(list.events()), (QStringList { "E", "A" }));
        // A new kind now pushes out the least recently seen of the two.
        list.touch(kind(QStringLiteral("F")), nullptr, &gone);
        QCOMPARE(names(list.events()), (QStringList { "A", "F" }));
    }

    void removedKindsMakeRoom()
    {
        RegisteredEvents list(2);
        list.touch(kind(QStringLiteral("A")), nullptr, nullptr);
        list.touch(kind(QStringLiteral("B")), nullptr, nullptr);
        QVERIFY(list.remove(kind(QStringLiteral("A"))));
        QVERIFY(!list.remove(kind(QStringLiteral("A"))));
        QList<Event> gone;
        QVERIFY(list.touch(kind(QStringLiteral("C")), nullptr, &gone));
        QVERIFY(gone.isEmpty());
        QCOMPARE(names(list.events()), (QStringList { "B", "C" }));
    }

    // Seeded runs of a few kinds in turn, repeats, new kinds, removals and lower and higher
    // limits: the list, what it reports and what it drops stay those of a plain list kept in
    // order of last sight. Many kinds share a device and texts that differ in one character, so
    // that the list's shortcuts for kinds seen lately meet near misses and kinds that left.
    void staysInOrderOfLastSight_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : { 1u, 7u, 42u, 20261219u })
            QTest::addRow("seed %u", seed) << seed;
    }

    void staysInOrderOfLastSight()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        int limit = 8;
        RegisteredEvents list(limit);
        QStringList model; // least recently seen first
        auto name = [](const Event& e) {
            return QStringLiteral("%1|%2|%3").arg(e.device()).arg(e.modifier()).arg(e.eventString());
        };
        auto pick = [&random]() {
            const int n = int(random.bounded(24));
            return Event(QStringLiteral("kind %1").arg(n % 12), 1 + n / 12, int(random.bounded(2)));
        };
        for (int step = 0; step < 2000; ++step) {
            const QString where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
            const quint32 what = random.bounded(20);
            if (what == 0) {
                const Event e = pick();
                QCOMPARE(list.remove(e), model.removeAll(name(e)) > 0);
            } else if (what == 1) {
                limit = 1 + int(random.bounded(12));
                QList<Event> dropped;
                list.setLimit(limit, &dropped);
                QStringList expected;
                while (model.size() > limit)
                    expected << model.takeFirst();
                QStringList got;
                for (const Event& e : qAsConst(dropped))
                    got << name(e);
                QVERIFY2(got == expected, qPrintable(where));
            } else {
                // Mostly one of the last few kinds again, in turn.
                const Event e = what < 12 && !model.isEmpty()
                    ? [&]() {
                          const QStringList parts
                              = model.at(qMax(0, model.size() - 1 - int(random.bounded(3)))).split(QLatin1Char('|'));
                          return Event(parts.at(2), parts.at(0).toLongLong(), parts.at(1).toInt());
                      }()
                    : pick();
                QList<Event> added;
                QList<Event> dropped;
                const bool isNew = !model.contains(name(e));
                QStringList expectedDropped;
                if (isNew) {
                    while (model.size() >= limit)
                        expectedDropped << model.takeFirst();
                } else {
                    model.removeAll(name(e));
                }
                model << name(e);
                QCOMPARE(list.touch(e, &added, &dropped), isNew);
                QStringList got;
                for (const Event& d : qAsConst(dropped))
                    got << name(d);
                QVERIFY2(got == expectedDropped, qPrintable(where));
                QCOMPARE(added.size(), isNew ? 1 : 0);
            }
            QStringList listed;
            for (const Event& e : list.events())
                listed << name(e);
            QVERIFY2(listed == model, qPrintable(where));
            QCOMPARE(list.size(), model.size());
        }
    }
};

QTEST_GUILESS_MAIN(TstRegisteredEvents)
#include "tst_registeredevents.moc"
