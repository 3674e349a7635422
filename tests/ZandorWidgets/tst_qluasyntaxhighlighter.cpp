#include "qluasyntaxhighlighter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace
{

// The colouring of one character, as a short name the tables can use.
QString kindAt(const QTextBlock& block, int position)
{
    QTextCharFormat format;
    const auto ranges = block.layout()->formats();
    for (const QTextLayout::FormatRange& range : ranges) {
        if (position >= range.start && position < range.start + range.length) {
            format = range.format;
        }
    }
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) {
        return QStringLiteral("plain");
    }
    const QColor colour = format.foreground().color();
    const bool bold = format.fontWeight() == QFont::Bold;
    const bool italic = format.fontItalic();
    if (colour == QColor(Qt::darkBlue) && bold && !italic) {
        return QStringLiteral("keyword");
    }
    if (colour == QColor(Qt::darkMagenta) && bold && !italic) {
        return QStringLiteral("class");
    }
    if (colour == QColor(Qt::red) && !bold && !italic) {
        return QStringLiteral("comment");
    }
    if (colour == QColor(Qt::darkGreen) && !bold && !italic) {
        return QStringLiteral("quote");
    }
    if (colour == QColor(Qt::blue) && !bold && italic) {
        return QStringLiteral("function");
    }
    return QStringLiteral("other");
}

// Kind of every character of one line, one letter each: . plain, k keyword, c class,
// r comment, q quote, f function.
QString kindsOf(const QTextBlock& block)
{
    QString result;
    for (int i = 0; i < block.length() - 1; ++i) {
        const QString kind = kindAt(block, i);
        if (kind == QLatin1String("plain")) {
            result += QLatin1Char('.');
        } else if (kind == QLatin1String("keyword")) {
            result += QLatin1Char('k');
        } else if (kind == QLatin1String("class")) {
            result += QLatin1Char('c');
        } else if (kind == QLatin1String("comment")) {
            result += QLatin1Char('r');
        } else if (kind == QLatin1String("quote")) {
            result += QLatin1Char('q');
        } else if (kind == QLatin1String("function")) {
            result += QLatin1Char('f');
        } else {
            result += QLatin1Char('?');
        }
    }
    return result;
}

} // namespace

class TestQLuaSyntaxHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void singleLine_data();
    void singleLine();
    void blockCommentSpansLines();
    void removingOpeningMarkerRestoresColours();
    void documentOwnsHighlighter();
};

void TestQLuaSyntaxHighlighter::singleLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kinds");

    QTest::newRow("local declaration") << QStringLiteral("local x = 5") << QStringLiteral("kkkkk......");
    QTest::newRow("keyword inside longer words")
        << QStringLiteral("endless order end") << QStringLiteral("..............kkk");
    QTest::newRow("every reserved word")
        << QStringLiteral("and break do else elseif end false for function if in local nil not or repeat "
                          "return then true until while")
        << QStringLiteral("kkk.kkkkk.kk.kkkk.kkkkkk.kkk.kkkkk.kkk.kkkkkkkk.kk.kk.kkkkk.kkk.kkk.kk.kkkkkk.kk"
                          "kkkk.kkkk.kkkk.kkkkk.kkkkk");
    QTest::newRow("class names") << QStringLiteral("QString aQb Quick Q1")
                                 << QStringLiteral("ccccccc.....ccccc...");
    QTest::newRow("call") << QStringLiteral("print(a) print (a)") << QStringLiteral("fffff.............");
    QTest::newRow("concatenated strings")
        << QStringLiteral("s = \"a\" .. \"b\"") << QStringLiteral("....qqqqqqqqqq");
    QTest::newRow("url in string") << QStringLiteral("u = \"http://x\" y")
                                   << QStringLiteral("....qqqqqqqqqqrr");
    QTest::newRow("line comment") << QStringLiteral("x // if") << QStringLiteral("..rrrrr");
    QTest::newRow("double hyphen is no comment")
        << QStringLiteral("-- while true") << QStringLiteral("...kkkkk.kkkk");
    QTest::newRow("inline block comment") << QStringLiteral("a /* if */ b") << QStringLiteral("..rrrrrrrr..");
    QTest::newRow("slash star slash closes") << QStringLiteral("/*/ if") << QStringLiteral("rrr.kk");
    QTest::newRow("two block comments")
        << QStringLiteral("/*a*/ if /*b*/") << QStringLiteral("rrrrr.kk.rrrrr");
    QTest::newRow("function word then call")
        << QStringLiteral("function f(x) end") << QStringLiteral("kkkkkkkk.f....kkk");
}

void TestQLuaSyntaxHighlighter::singleLine()
{
    QFETCH(QString, text);
    QFETCH(QString, kinds);

    // A new highlighter colours its document from the event loop, hence the waits.
    QTextDocument document;
    document.setPlainText(text);
    new QLuaSyntaxHighlighter(&document);

    QTRY_COMPARE(kindsOf(document.firstBlock()), kinds);
}

void TestQLuaSyntaxHighlighter::blockCommentSpansLines()
{
    QTextDocument document;
    document.setPlainText(QStringLiteral("x = 1 /* start\nif\nwhile\nend */ y\nlocal"));
    new QLuaSyntaxHighlighter(&document);

    const QTextBlock first = document.findBlockByNumber(0);
    QTRY_COMPARE(kindsOf(first), QStringLiteral("......rrrrrrrr"));
    QCOMPARE(first.userState(), 1);
    QTRY_COMPARE(kindsOf(document.findBlockByNumber(1)), QStringLiteral("rr"));
    QTRY_COMPARE(kindsOf(document.findBlockByNumber(2)), QStringLiteral("rrrrr"));
    QTRY_COMPARE(kindsOf(document.findBlockByNumber(3)), QStringLiteral("rrrrrr.."));
    QCOMPARE(document.findBlockByNumber(3).userState(), 0);
    QTRY_COMPARE(kindsOf(document.findBlockByNumber(4)), QStringLiteral("kkkkk"));
}

void TestQLuaSyntaxHighlighter::removingOpeningMarkerRestoresColours()
{
    QTextDocument document;
    // A document reports edits to its highlighter only once it has a layout, as in an editor.
    document.documentLayout();
    document.setPlainText(QStringLiteral("/*\nif\nwhile\nend */"));
    new QLuaSyntaxHighlighter(&document);
    QTRY_COMPARE(kindsOf(document.findBlockByNumber(1)), QStringLiteral("rr"));

    QTextCursor cursor(&document);
    cursor.setPosition(0);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();

    QTRY_COMPARE(document.firstBlock().userState(), 0);
    QTRY_COMPARE(kindsOf(document.findBlockByNumber(1)), QStringLiteral("kk"));
    QTRY_COMPARE(kindsOf(document.findBlockByNumber(2)), QStringLiteral("kkkkk"));
    QTRY_COMPARE(kindsOf(document.findBlockByNumber(3)), QStringLiteral("kkk..."));
}

void TestQLuaSyntaxHighlighter::documentOwnsHighlighter()
{
    auto* document = new QTextDocument;
    QPointer<QLuaSyntaxHighlighter> highlighter = new QLuaSyntaxHighlighter(document);
    QCOMPARE(highlighter->document(), document);
    delete document;
    QVERIFY(highlighter.isNull());
}

QTEST_MAIN(TestQLuaSyntaxHighlighter)
#include "tst_qluasyntaxhighlighter.moc"
