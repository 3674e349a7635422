// The bounded list of kinds of event: what a full list drops, what seeing a kind again keeps.

#include "shared/registeredevents.h"

#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TstRegisteredEvents)
#include "tst_registeredevents.moc"
