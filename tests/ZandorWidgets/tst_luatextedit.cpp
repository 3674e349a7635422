#include "luatextedit.h"

#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace
{

// Text with markers: '[' is the anchor and '|' the cursor position; without '[' there is no
// selection. Returns the text without markers.
QString stripMarkers(const QString& marked, int& anchor, int& position)
{
    QString text;
    anchor = -1;
    position = -1;
    for (const QChar c : marked) {
        if (c == QLatin1Char('[')) {
            anchor = text.size();
        } else if (c == QLatin1Char('|')) {
            position = text.size();
        } else {
            text += c;
        }
    }
    if (anchor < 0) {
        anchor = position;
    }
    return text;
}

void loadMarked(LuaTextEdit& editor, const QString& marked)
{
    int anchor = 0;
    int position = 0;
    editor.setPlainText(stripMarkers(marked, anchor, position));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// The editor's text with its cursor written back as markers, the same way as above.
QString marked(const LuaTextEdit& editor)
{
    QString text = editor.toPlainText();
    const QTextCursor cursor = editor.textCursor();
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    if (anchor == position) {
        return text.insert(position, QLatin1Char('|'));
    }
    if (anchor < position) {
        text.insert(position, QLatin1Char('|'));
        return text.insert(anchor, QLatin1Char('['));
    }
    text.insert(anchor, QLatin1Char('['));
    return text.insert(position, QLatin1Char('|'));
}

QWidget* gutterOf(LuaTextEdit& editor)
{
    for (QWidget* child : editor.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != editor.viewport() && child->sizeHint() == QSize(editor.lineNumberAreaWidth(), 0)) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

class TestLuaTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void setup();
    void coloursLua();
    void keys_data();
    void keys();
    void indentingSelectionIsOneUndoStep();
    void otherKeysReachTheBaseClass();
    void gutterWidth_data();
    void gutterWidth();
    void gutterFollowsEditor();
    void gutterPaintsNumbers();
};

void TestLuaTextEdit::setup()
{
    LuaTextEdit editor;
    QCOMPARE(editor.font().family(), QStringLiteral("Courier New"));
    QCOMPARE(editor.font().pointSize(), 10);
    QCOMPARE(editor.wordWrapMode(), QTextOption::NoWrap);
    QCOMPARE(
        editor.tabStopDistance(), qreal(4 * QFontMetrics(editor.font()).horizontalAdvance(QLatin1Char('x'))));
    QVERIFY(gutterOf(editor) != nullptr);
}

void TestLuaTextEdit::coloursLua()
{
    LuaTextEdit editor;
    editor.setPlainText(QStringLiteral("local x"));
    const auto keywordAtStart = [&editor]() {
        for (const QTextLayout::FormatRange& range : editor.document()->firstBlock().layout()->formats()) {
            if (range.start == 0 && range.length == 5) {
                return range.format.foreground().color() == QColor(Qt::darkBlue)
                    && range.format.fontWeight() == QFont::Bold;
            }
        }
        return false;
    };
    QTRY_VERIFY(keywordAtStart());
}

void TestLuaTextEdit::keys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");

    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;

    QTest::newRow("tab no selection")
        << QStringLiteral("ab|c") << int(Qt::Key_Tab) << none << QStringLiteral("ab    |c");
    QTest::newRow("backtab no selection inserts")
        << QStringLiteral("  x|") << int(Qt::Key_Backtab) << shift << QStringLiteral("  x    |");
    QTest::newRow("tab selection mid line indents whole lines")
        << QStringLiteral("a = 1\nb [= 2\nc| = 3\nd") << int(Qt::Key_Tab) << none
        << QStringLiteral("a = 1\n[    b = 2\n    c = 3|\nd");
    QTest::newRow("tab reversed selection")
        << QStringLiteral("x|y\nz[w") << int(Qt::Key_Tab) << none << QStringLiteral("[    xy\n    zw|");
    QTest::newRow("tab selection keeps empty lines")
        << QStringLiteral("[a\n\nb|") << int(Qt::Key_Tab) << none << QStringLiteral("[    a\n    \n    b|");
    QTest::newRow("backtab removes up to four")
        << QStringLiteral("[      a\n    b\n   c\n  d\n e\nf|") << int(Qt::Key_Backtab) << shift
        << QStringLiteral("[  a\nb\nc\nd\ne\nf|");
    QTest::newRow("backtab leading tab")
        << QStringLiteral("[\tx|") << int(Qt::Key_Backtab) << shift << QStringLiteral("[x|");
    QTest::newRow("backtab turns every tab into spaces") << QStringLiteral(
        "[a\tb\n\t\tc|") << int(Qt::Key_Backtab) << shift << QStringLiteral("[a    b\n    c|");
    QTest::newRow("backtab letter line unchanged")
        << QStringLiteral("x[yz|") << int(Qt::Key_Backtab) << shift << QStringLiteral("[xyz|");
    QTest::newRow("return keeps indentation") << QStringLiteral("    if a then|") << int(Qt::Key_Return)
                                              << none << QStringLiteral("    if a then\n    |");
    QTest::newRow("return counts tab as four")
        << QStringLiteral("\t  x|") << int(Qt::Key_Return) << none << QStringLiteral("\t  x\n      |");
    QTest::newRow("return mid line") << QStringLiteral("  ab|cd") << int(Qt::Key_Return) << none
                                     << QStringLiteral("  ab\n  |cd");
    QTest::newRow("enter") << QStringLiteral("  a|") << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                           << QStringLiteral("  a\n  |");
    QTest::newRow("shift return") << QStringLiteral("  a|") << int(Qt::Key_Return) << shift
                                  << QStringLiteral("  a\n  |");
    QTest::newRow("return replaces selection")
        << QStringLiteral("  a[bc|d") << int(Qt::Key_Return) << none << QStringLiteral("  a\n  |d");
    QTest::newRow("return no indentation")
        << QStringLiteral("x|") << int(Qt::Key_Return) << none << QStringLiteral("x\n|");
}

void TestLuaTextEdit::keys()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);

    LuaTextEdit editor;
    loadMarked(editor, before);
    QTest::keyClick(&editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(marked(editor), after);
}

void TestLuaTextEdit::indentingSelectionIsOneUndoStep()
{
    LuaTextEdit editor;
    loadMarked(editor, QStringLiteral("[a\nb\nc|"));
    QTest::keyClick(&editor, Qt::Key_Tab);
    QCOMPARE(editor.toPlainText(), QStringLiteral("    a\n    b\n    c"));
    editor.undo();
    QCOMPARE(editor.toPlainText(), QStringLiteral("a\nb\nc"));
}

void TestLuaTextEdit::otherKeysReachTheBaseClass()
{
    LuaTextEdit editor;
    loadMarked(editor, QStringLiteral("ab|"));
    QTest::keyClicks(&editor, QStringLiteral("c"));
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QCOMPARE(marked(editor), QStringLiteral("a|"));
}

void TestLuaTextEdit::gutterWidth_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("digits");

    QTest::newRow("empty") << 0 << 2;
    QTest::newRow("one") << 1 << 2;
    QTest::newRow("99") << 99 << 2;
    QTest::newRow("100") << 100 << 3;
    QTest::newRow("1000") << 1000 << 4;
}

void TestLuaTextEdit::gutterWidth()
{
    QFETCH(int, lines);
    QFETCH(int, digits);

    LuaTextEdit editor;
    QStringList text;
    for (int i = 0; i < lines; ++i) {
        text << QStringLiteral("x");
    }
    editor.setPlainText(text.join(QLatin1Char('\n')));
    const int expected = digits * editor.fontMetrics().horizontalAdvance(QLatin1Char('9')) + 6;
    QCOMPARE(editor.lineNumberAreaWidth(), expected);
    QWidget* gutter = gutterOf(editor);
    QVERIFY(gutter != nullptr);
    QCOMPARE(gutter->sizeHint(), QSize(expected, 0));
}

void TestLuaTextEdit::gutterFollowsEditor()
{
    LuaTextEdit editor;
    editor.resize(300, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    QStringList text;
    for (int i = 0; i < 150; ++i) {
        text << QStringLiteral("x");
    }
    editor.setPlainText(text.join(QLatin1Char('\n')));
    const int width = editor.lineNumberAreaWidth();
    QCOMPARE(width, 3 * editor.fontMetrics().horizontalAdvance(QLatin1Char('9')) + 6);

    // The viewport moves right by the gutter width once the block count changes.
    QTRY_COMPARE(editor.viewport()->geometry().left(), editor.contentsRect().left() + width);

    editor.resize(320, 240);
    QWidget* gutter = gutterOf(editor);
    QVERIFY(gutter != nullptr);
    const QRect contents = editor.contentsRect();
    QTRY_COMPARE(gutter->geometry(), QRect(contents.left(), contents.top(), width, contents.height()));
}

void TestLuaTextEdit::gutterPaintsNumbers()
{
    LuaTextEdit editor;
    editor.resize(300, 200);
    editor.setPlainText(QStringLiteral("a\nb\nc"));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QWidget* gutter = gutterOf(editor);
    QVERIFY(gutter != nullptr);

    const QImage image = gutter->grab().toImage();
    QVERIFY(!image.isNull());
    // Background at the gutter's bottom-left corner, well below three short lines.
    QCOMPARE(QColor(image.pixel(1, image.height() - 2)), QColor(240, 240, 240));

    // The numbers are right-aligned: the top line's strip holds ink near the right edge and
    // none at the far left.
    const int lineHeight = editor.fontMetrics().height();
    bool inkNearRight = false;
    bool inkAtLeft = false;
    const int scale = qRound(image.devicePixelRatioF());
    for (int y = 0; y < lineHeight * 3 * scale && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (QColor(image.pixel(x, y)) != QColor(240, 240, 240)) {
                if (x >= image.width() / 2) {
                    inkNearRight = true;
                } else if (x < 2 * scale) {
                    inkAtLeft = true;
                }
            }
        }
    }
    QVERIFY(inkNearRight);
    QVERIFY(!inkAtLeft);
}

QTEST_MAIN(TestLuaTextEdit)
#include "tst_luatextedit.moc"
