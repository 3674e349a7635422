// The time all regular-expression event nodes together may take for one event. A tree of many
// costly patterns must not hold the engine (and every front end waiting on it) for seconds per
// event: past the budget the remaining pattern nodes count as no match for that event, plain
// nodes still match, and the event's source is told once, not once per event.

#include "enginefixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

// A text on which "(a+)+$" backtracks until the engine's step limit stops it.
const QString CostlyText = QString(40, QLatin1Char('a')) + QLatin1Char('!');

// Node ids of the nodes that come after the costly ones.
constexpr quint64 PlainMacro = 900000;
constexpr quint64 PatternMacro = 900010;
constexpr quint64 InvertedMacro = 900020;

enum Costly { SameCostlyPattern, DistinctPatterns };

} // namespace

class TstPatternBudget : public QObject
{
    Q_OBJECT

private:
    // Raises one event and waits until the engine is done with it; the macros that ran.
    static QList<quint64> raise(Engine& engine, const QString& text, int device, int modifier = EventNode::Down)
    {
        QSignalSpy executed(&engine, &Engine::nodeExecuted);
        QSignalSpy done(&engine, &Engine::eventProcessed);
        engine.triggerEvent(text, device, {}, modifier);
        if (!done.wait(120000))
            return { 9999 };
        QList<quint64> ids;
        for (const auto& args : executed) {
            const quint64 id = args.at(1).toULongLong();
            // Macros only: their commands are one more than the macro's id.
            if (id % 10 == 0)
                ids << id;
        }
        return ids;
    }

    static QStringList budgetLines(const QSignalSpy& logged)
    {
        QStringList lines;
        for (const QList<QVariant>& args : logged) {
            if (args.at(2).toString().contains(QStringLiteral("in pattern event nodes")))
                lines << args.at(2).toString();
        }
        return lines;
    }

    // `count` macros of one pattern event node each, then a macro with a plain node, one with a
    // cheap pattern and one with an inverted pattern, all three of which match `CostlyText`. The
    // costly nodes take key-down events only.
    static FileNodePtr tree(int count, Costly costly)
    {
        auto file = makeFile();
        for (int i = 0; i < count; ++i) {
            const quint64 id = 100 + quint64(i) * 10;
            auto macro = add(file, BaseNode::MacroCommandNodeType, id);
            // Distinct patterns outgrow the engine's cache of compiled patterns: each event
            // compiles them again, and that counts as well.
            const QString pattern
                = costly == SameCostlyPattern ? QStringLiteral("(a+)+$") : QStringLiteral("b{%1}|c+").arg(i);
            auto node = addEvent(macro, id + 2, pattern);
            node->setUseRegExp(true);
            node->setKeyMod(EventNode::Down);
            addCommand(macro, id + 1);
        }
        auto plain = add(file, BaseNode::MacroCommandNodeType, PlainMacro);
        addEvent(plain, PlainMacro + 2, CostlyText);
        addCommand(plain, PlainMacro + 1);
        auto pattern = add(file, BaseNode::MacroCommandNodeType, PatternMacro);
        addEvent(pattern, PatternMacro + 2, QStringLiteral("a+!"))->setUseRegExp(true);
        addCommand(pattern, PatternMacro + 1);
        auto inverted = add(file, BaseNode::MacroCommandNodeType, InvertedMacro);
        auto node = addEvent(inverted, InvertedMacro + 2, QStringLiteral("x+"));
        node->setUseRegExp(true);
        node->setInvert(true);
        addCommand(inverted, InvertedMacro + 1);
        return file;
    }

private slots:
    void costlyPatternsSpendTheEventsBudget_data()
    {
        QTest::addColumn<int>("budgetMs"); // -1: as shipped
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("costly");
        QTest::addColumn<bool>("patternsAfterRun");

        QTest::newRow("shipped budget, few patterns") << -1 << 3 << int(SameCostlyPattern) << true;
        QTest::newRow("300 patterns at the step limit, 5 ms") << 5 << 300 << int(SameCostlyPattern) << false;
        QTest::newRow("300 patterns at the step limit, no budget")
            << 0 << 300 << int(SameCostlyPattern) << true;
        QTest::newRow("6,000 distinct patterns compiled anew, 5 ms")
            << 5 << 6000 << int(DistinctPatterns) << false;
    }

    void costlyPatternsSpendTheEventsBudget()
    {
        QFETCH(int, budgetMs);
        QFETCH(int, count);
        QFETCH(int, costly);
        QFETCH(bool, patternsAfterRun);

        Fixture f;
        QCOMPARE(f.settings->eventPatternBudgetMs(), 100);
        if (budgetMs >= 0)
            QVERIFY(f.settings->setValue(QStringLiteral("eventPatternBudgetMs"), budgetMs));
        QVERIFY(f.engine->tree().addFile(tree(count, Costly(costly))));
        QSignalSpy logged(f.engine.get(), &Engine::logSent);

        const QList<quint64> expected = patternsAfterRun
            ? QList<quint64> { PlainMacro, PatternMacro, InvertedMacro }
            : QList<quint64> { PlainMacro };
        QCOMPARE(raise(*f.engine, CostlyText, 5), expected);
        const QStringList lines = budgetLines(logged);
        QCOMPARE(lines.size(), patternsAfterRun ? 0 : 1);
        if (!patternsAfterRun)
            QVERIFY2(lines.first().contains(QStringLiteral("device 5")), qPrintable(lines.first()));
    }

    // One line per event source, however many of its events run out of time; and each event has
    // a budget of its own.
    void eachSourceIsToldOnce()
    {
        Fixture f;
        // Far below what the 300 costly patterns take, far above two cheap ones.
        QVERIFY(f.settings->setValue(QStringLiteral("eventPatternBudgetMs"), 20));
        QVERIFY(f.engine->tree().addFile(tree(300, SameCostlyPattern)));
        QSignalSpy logged(f.engine.get(), &Engine::logSent);

        // A key-up event tries the two cheap patterns alone. This first one also compiles them,
        // so that the one after the costly events only matches them.
        QCOMPARE(raise(*f.engine, QStringLiteral("!"), 5, EventNode::Up), QList<quint64> { InvertedMacro });
        for (int i = 0; i < 3; ++i)
            QCOMPARE(raise(*f.engine, CostlyText, 5), QList<quint64> { PlainMacro });
        QCOMPARE(budgetLines(logged).size(), 1);
        QCOMPARE(raise(*f.engine, CostlyText, 6), QList<quint64> { PlainMacro });
        QCOMPARE(budgetLines(logged).size(), 2);
        QCOMPARE(raise(*f.engine, QStringLiteral("!"), 5, EventNode::Up), QList<quint64> { InvertedMacro });
        QCOMPARE(budgetLines(logged).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstPatternBudget)
#include "tst_patternbudget.moc"
