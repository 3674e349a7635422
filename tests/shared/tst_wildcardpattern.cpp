// The key-value store's wildcard matcher gives, for every pattern and key, the answer of the
// regular expression the store used before (QRegularExpression's reading of the wildcard), stars
// that may not cross "/", classes, the expression engine's own reading of odd classes and its
// refusal of broken UTF-16 included.
#include "shared/kvstore.h"
#include "shared/wildcardpattern.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Nortavex;

namespace
{

// What the store answered before: "*" every key, otherwise the translated expression.
bool reference(const QString& pattern, const QString& key)
{
    if (pattern == QLatin1String("*"))
        return true;
    const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(pattern));
    return expression.isValid() && expression.match(key).hasMatch();
}

QString text(const char16_t* utf16)
{
    return QString::fromUtf16(utf16);
}

QStringList keys()
{
    QStringList keys { QString(), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("ab"),
        QStringLiteral("ba"), QStringLiteral("abc"), QStringLiteral("aab"), QStringLiteral("a/b"),
        QStringLiteral("/"), QStringLiteral("//"), QStringLiteral("a/"), QStringLiteral("/a"),
        QStringLiteral("room.light"), QStringLiteral("room/light"), QStringLiteral("room.heat.1"),
        QStringLiteral("Room.Light"), QStringLiteral("x\ny"), QStringLiteral("\n"), QStringLiteral("a b"),
        QStringLiteral("[a]"), QStringLiteral("]"), QStringLiteral("["), QStringLiteral("!"),
        QStringLiteral("^"), QStringLiteral("-"), QStringLiteral("\\"), QStringLiteral("a\\b"),
        QStringLiteral("*"), QStringLiteral("?"), QStringLiteral(":"), QStringLiteral("."),
        QStringLiteral("$"), QStringLiteral("|"), QStringLiteral("(x)"), QStringLiteral("{}"),
        QStringLiteral("x+"), QStringLiteral("7"), QStringLiteral("A7_"), QStringLiteral("\t"),
        text(u"\u00e9t\u00e9"), text(u"\u00c9"), text(u"\U0001F600"), text(u"a\U0001F600b"),
        text(u"\U0001F600\U0001F600"), QString(QChar(0)),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QString(40, QLatin1Char('a')) + QStringLiteral("b"), QString(40, QLatin1Char('a')) };
    // Broken UTF-16: lone halves of a surrogate pair.
    keys << QString(QChar(0xd83d)) << QStringLiteral("a") + QChar(0xde00)
         << QString(QChar(0xde00)) + QChar(0xd83d);
    return keys;
}

} // namespace

class TstWildcardPattern : public QObject
{
    Q_OBJECT

private slots:
    void sameAnswersAsTheExpression_data()
    {
        QTest::addColumn<QString>("pattern");
        const QStringList patterns { QString(), QStringLiteral("*"), QStringLiteral("**"),
            QStringLiteral("***"), QStringLiteral("?"), QStringLiteral("??"), QStringLiteral("?*"),
            QStringLiteral("*?"), QStringLiteral("a"), QStringLiteral("a*"), QStringLiteral("*a"),
            QStringLiteral("*a*"), QStringLiteral("a*b"), QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*ab"),
            QStringLiteral("*/*"), QStringLiteral("*?*"), QStringLiteral("?/?"), QStringLiteral("room.*"),
            QStringLiteral("room*"), QStringLiteral("room.?ight"), QStringLiteral("ROOM.*"),
            QStringLiteral("*.*.*"),
            // Characters the expression would read as its own.
            QStringLiteral("."), QStringLiteral("$"), QStringLiteral("^"), QStringLiteral("|"),
            QStringLiteral("(x)"), QStringLiteral("x+"), QStringLiteral("{}"), QStringLiteral("a{2}"),
            QStringLiteral("\\"), QStringLiteral("a\\b"), QStringLiteral("\\*"), QStringLiteral("*\\"),
            QStringLiteral("\\?"), QStringLiteral("]"), QStringLiteral("}"), QStringLiteral("-"),
            QStringLiteral("\\\\"), QStringLiteral(":"),
            // Classes as the translation means them.
            QStringLiteral("[ab]"), QStringLiteral("[!ab]"), QStringLiteral("[a-c]*"),
            QStringLiteral("[!a-c]"), QStringLiteral("[]]"), QStringLiteral("[]a]"), QStringLiteral("[!]]"),
            QStringLiteral("[!]a]*"), QStringLiteral("[a-]"), QStringLiteral("[-a]"), QStringLiteral("[\\]"),
            QStringLiteral("[a\\]b"), QStringLiteral("[^a]"), QStringLiteral("[!^a]"), QStringLiteral("[[]"),
            QStringLiteral("[*?]"), QStringLiteral("[(|)]"), QStringLiteral("[.]"), QStringLiteral("*[ab]*"),
            QStringLiteral("[a]*[a]*[a]*b"), QStringLiteral("[$]"), QStringLiteral("[{]"),
            QStringLiteral("[\n]"),
            // Classes the translation cannot make valid: they match nothing.
            QStringLiteral("["), QStringLiteral("[a"), QStringLiteral("[]"), QStringLiteral("[!]"),
            QStringLiteral("[c-a]"), QStringLiteral("a[/]b"), QStringLiteral("[a/]"), QStringLiteral("[!/]"),
            // Classes the expression reads otherwise than the translation meant them: POSIX names,
            // "]" after "^", word boundaries, and what follows a class the expression closed elsewhere.
            QStringLiteral("[[:alpha:]]"), QStringLiteral("[[:digit:]]*"), QStringLiteral("[[:alpha:]x]"),
            QStringLiteral("[[:^alpha:]]"), QStringLiteral("[[:alpha:]*]"), QStringLiteral("[[:foo:]]"),
            QStringLiteral("[[.a.]]"), QStringLiteral("[[=a=]]"), QStringLiteral("[[:alpha:]"),
            QStringLiteral("[[:<:]]"), QStringLiteral("[[:>:]]a"), QStringLiteral("[^]a]"),
            QStringLiteral("[^]]"), QStringLiteral("[^]a*]"), QStringLiteral("[^]x[]*|a]"),
            QStringLiteral("[^]x[]*|(a*)*b]"), QStringLiteral("[^]x[]+]"), QStringLiteral("[^]x[]*?]"),
            QStringLiteral("[^]x[].]"), QStringLiteral("[[:alpha:][]/"), QStringLiteral("[^]x[]{2}]"),
            QStringLiteral("[^]x[]a]"),
            // Beyond ASCII, and characters of two halves.
            text(u"\u00e9t\u00e9"), text(u"?t?"), text(u"\U0001F600"), text(u"?"), text(u"a?b"),
            text(u"*\U0001F600*"), text(u"[\U0001F600x]"), text(u"[!\U0001F600]"), text(u"[\u00e0-\u00ff]*"),
            QString(QChar(0)), QStringLiteral("a") + QChar(0) + QStringLiteral("*"), QString(QChar(0xd83d)),
            QStringLiteral("*") + QChar(0xde00) };
        for (const QString& pattern : patterns)
            QTest::newRow(qPrintable(pattern.isEmpty() ? QStringLiteral("(empty)") : pattern)) << pattern;
    }

    void sameAnswersAsTheExpression()
    {
        QFETCH(QString, pattern);
        const WildcardPattern wildcard(pattern);
        for (const QString& key : keys())
            QVERIFY2(wildcard.matches(key) == reference(pattern, key),
                qPrintable(QStringLiteral("key \"%1\"").arg(key)));
    }

    // Patterns and keys made from the characters that mean something to either reading, many
    // thousands of pairs, always the same ones.
    void sameAnswersForManyMadePatterns()
    {
        const QStringList patternParts { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("/"),
            QStringLiteral("*"), QStringLiteral("?"), QStringLiteral("["), QStringLiteral("]"),
            QStringLiteral("!"), QStringLiteral("^"), QStringLiteral("-"), QStringLiteral("\\"),
            QStringLiteral(":"), QStringLiteral("."), QStringLiteral("[:alpha:]"), QStringLiteral("|"),
            QStringLiteral("("), QStringLiteral(")"), text(u"\U0001F600") };
        const QStringList keyParts { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("/"),
            QStringLiteral("["), QStringLiteral("]"), QStringLiteral("!"), QStringLiteral("^"),
            QStringLiteral("-"), QStringLiteral("\\"), QStringLiteral(":"), QStringLiteral("\n"),
            QStringLiteral("7"), text(u"\u00e9"), text(u"\U0001F600"), QStringLiteral("|") };
        QRandomGenerator random(20261219);
        auto make = [&random](const QStringList& parts, int most) {
            QString made;
            const int n = int(random.bounded(most + 1));
            for (int i = 0; i < n; ++i)
                made += parts.at(int(random.bounded(parts.size())));
            return made;
        };
        QStringList madeKeys = keys();
        for (int i = 0; i < 60; ++i)
            madeKeys << make(keyParts, 8);
        for (int p = 0; p < 1500; ++p) {
            const QString pattern = make(patternParts, 7);
            const WildcardPattern wildcard(pattern);
            for (const QString& key : qAsConst(madeKeys))
                QVERIFY2(wildcard.matches(key) == reference(pattern, key),
                    qPrintable(QStringLiteral("pattern \"%1\", key \"%2\"").arg(pattern, key)));
        }
    }

    // More tokens than one word of states holds: the states carried across words. Where the
    // expression gives up (its step limit) it answered "no match"; the walk gives the answer.
    void longPatternsAcrossWords_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("matches");
        const QString a70(70, QLatin1Char('a'));
        QTest::newRow("70 characters") << a70 << a70 << true;
        QTest::newRow("70 characters, one short") << a70 << QString(69, QLatin1Char('a')) << false;
        QTest::newRow("stars around 64") << QString(63, QLatin1Char('a')) + QStringLiteral("*b*c")
                                         << QString(63, QLatin1Char('a')) + QStringLiteral("xbyc") << true;
        QTest::newRow("a run of stars across words")
            << QString(60, QLatin1Char('?')) + QStringLiteral("******d")
            << QString(62, QLatin1Char('z')) + QStringLiteral("d") << true;
        QTest::newRow("a run of stars across words, a slash in it")
            << QString(60, QLatin1Char('?')) + QStringLiteral("******d")
            << QString(61, QLatin1Char('z')) + QStringLiteral("/d") << false;
        QString stars;
        for (int i = 0; i < 100; ++i)
            stars += QStringLiteral("*a");
        QTest::newRow("100 stars, where the expression gave up")
            << stars + QStringLiteral("b") << QString(300, QLatin1Char('a')) + QStringLiteral("b") << true;
        QTest::newRow("100 stars, no b at the end")
            << stars + QStringLiteral("b") << QStringLiteral("b") + QString(300, QLatin1Char('a')) << false;
        QTest::newRow("100 stars, a slash")
            << stars << QString(50, QLatin1Char('a')) + QStringLiteral("/") + QString(50, QLatin1Char('a'))
            << false;
    }

    void longPatternsAcrossWords()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, key);
        QFETCH(bool, matches);
        QCOMPARE(WildcardPattern(pattern).matches(key), matches);
    }

    // Past the longest pattern, nothing matches, whether the expression would have taken it (one
    // long class) or refused it as too large.
    void overlongPatternsMatchNothing_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matchesAtTheLongest");
        const int longest = WildcardPattern::MaxLength;
        QTest::newRow("one class") << QStringLiteral("[") + QString(longest - 3, QLatin1Char('a'))
                + QStringLiteral("]*")
                                   << true;
        QTest::newRow("stars") << QString(longest, QLatin1Char('*')) << false;
    }

    void overlongPatternsMatchNothing()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, matchesAtTheLongest);
        QCOMPARE(WildcardPattern(pattern).matches(QStringLiteral("abc")), matchesAtTheLongest);
        QCOMPARE(reference(pattern, QStringLiteral("abc")), matchesAtTheLongest);
        const WildcardPattern longer(pattern + QLatin1Char('*'));
        QVERIFY(!longer.isValid());
        QVERIFY(!longer.matches(QStringLiteral("abc")));
    }

    // The store answers with every pair whose key matches, and "*" with all of them.
    void theStoreAnswersByPattern()
    {
        QTemporaryDir dir;
        KVStore store(dir.path());
        const QStringList names { QStringLiteral("room.light"), QStringLiteral("room/light"),
            QStringLiteral("room.heat"), QStringLiteral("hall.light") };
        for (const QString& name : names)
            QVERIFY(store.setValue(name, name.toUpper()));
        QCOMPARE(store.values(QStringLiteral("room.*")).keys(),
            (QStringList { QStringLiteral("room.heat"), QStringLiteral("room.light") }));
        QCOMPARE(store.values(QStringLiteral("*light")).keys(),
            (QStringList { QStringLiteral("hall.light"), QStringLiteral("room.light") }));
        QCOMPARE(store.values(QStringLiteral("*/*")).value(QStringLiteral("room/light")),
            QStringLiteral("ROOM/LIGHT"));
        QCOMPARE(store.values(QStringLiteral("*")).size(), 4);
        QVERIFY(store.values(QStringLiteral("[")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstWildcardPattern)
#include "tst_wildcardpattern.moc"
