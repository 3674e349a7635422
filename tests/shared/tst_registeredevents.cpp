// The bounded list of kinds of event: what a full list drops, what seeing a kind again keeps.

#include "shared/registeredevents.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <list>

using namespace Nortavex;

namespace
{
// "A" is event text A of device 1, modifier 0; "A/2" the same with modifier 2.
Event kind(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('/'));
    return Event(parts.at(0), 1, parts.size() > 1 ? parts.at(1).toInt() : 0);
}

// A kind whole, for the seeded runs: "device|modifier|text".
QString fullName(const Event& e)
{
    return QStringLiteral("%1|%2|%3").arg(e.device()).arg(e.modifier()).arg(e.eventString());
}

QStringList fullNames(const QList<Event>& events)
{
    QStringList result;
    for (const Event& e : events)
        result << fullName(e);
    return result;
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
        auto pick = [&random]() {
            const int n = int(random.bounded(24));
            return Event(QStringLiteral("kind %1").arg(n % 12), 1 + n / 12, int(random.bounded(2)));
        };
        for (int step = 0; step < 2000; ++step) {
            const QString where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
            const quint32 what = random.bounded(20);
            if (what == 0) {
                const Event e = pick();
                QCOMPARE(list.remove(e), model.removeAll(fullName(e)) > 0);
            } else if (what == 1) {
                limit = 1 + int(random.bounded(12));
                QList<Event> dropped;
                list.setLimit(limit, &dropped);
                QStringList expected;
                while (model.size() > limit)
                    expected << model.takeFirst();
                QVERIFY2(fullNames(dropped) == expected, qPrintable(where));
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
                const bool isNew = !model.contains(fullName(e));
                QStringList expectedDropped;
                if (isNew) {
                    while (model.size() >= limit)
                        expectedDropped << model.takeFirst();
                } else {
                    model.removeAll(fullName(e));
                }
                model << fullName(e);
                QCOMPARE(list.touch(e, &added, &dropped), isNew);
                QVERIFY2(fullNames(dropped) == expectedDropped, qPrintable(where));
                QCOMPARE(added.size(), isNew ? 1 : 0);
            }
            QVERIFY2(fullNames(list.events()) == model, qPrintable(where));
            QCOMPARE(list.size(), model.size());
        }
    }

    // The same with thousands of kinds, so that the list's table grows, shrinks with a lower
    // limit and grows again, and kinds that share a slot's neighbourhood leave from the middle
    // of it: after every step the kind touched or removed is found or not as in the model, and
    // now and then the whole list is compared.
    void staysInOrderWhenLarge_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : { 3u, 20261219u })
            QTest::addRow("seed %u", seed) << seed;
    }

    void staysInOrderWhenLarge()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        int limit = 3000;
        RegisteredEvents list(limit);
        std::list<QString> model; // least recently seen first
        QHash<QString, std::list<QString>::iterator> where;
        auto pick = [&random]() {
            const int n = int(random.bounded(6000));
            return Event(QStringLiteral("kind %1").arg(n % 1500), 1 + n / 1500, int(random.bounded(2)));
        };
        auto drop = [&](int keep, QStringList* expected) {
            while (int(model.size()) > keep) {
                *expected << model.front();
                where.remove(model.front());
                model.pop_front();
            }
        };
        for (int step = 0; step < 12000; ++step) {
            const QString at = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
            const quint32 what = random.bounded(1000);
            if (what < 3) {
                // Down to a few hundred, or back up to thousands.
                limit = what == 0 ? 200 + int(random.bounded(300)) : 2000 + int(random.bounded(2000));
                QList<Event> dropped;
                list.setLimit(limit, &dropped);
                QStringList expected;
                drop(limit, &expected);
                QVERIFY2(fullNames(dropped) == expected, qPrintable(at));
            } else if (what < 100) {
                const Event e = pick();
                const auto it = where.find(fullName(e));
                QVERIFY2(list.remove(e) == (it != where.end()), qPrintable(at));
                if (it != where.end()) {
                    model.erase(it.value());
                    where.erase(it);
                }
                QVERIFY2(!list.contains(e), qPrintable(at));
            } else {
                const Event e = pick();
                const QString key = fullName(e);
                const auto it = where.find(key);
                const bool isNew = it == where.end();
                QStringList expected;
                if (isNew)
                    drop(limit - 1, &expected);
                else
                    model.erase(it.value());
                model.push_back(key);
                where[key] = std::prev(model.end());
                QList<Event> added;
                QList<Event> dropped;
                QVERIFY2(list.touch(e, &added, &dropped) == isNew, qPrintable(at));
                QVERIFY2(fullNames(dropped) == expected, qPrintable(at));
                QVERIFY2(list.contains(e), qPrintable(at));
            }
            QVERIFY2(list.size() == int(model.size()), qPrintable(at));
            if (step % 1000 == 999) {
                QVERIFY2(fullNames(list.events()) == QStringList(model.begin(), model.end()), qPrintable(at));
                // Every kind that left is gone from the table as well.
                for (int n = 0; n < 6000; n += 7) {
                    const Event e(QStringLiteral("kind %1").arg(n % 1500), 1 + n / 1500, n % 2);
                    QVERIFY2(list.contains(e) == where.contains(fullName(e)), qPrintable(at));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TstRegisteredEvents)
#include "tst_registeredevents.moc"
