#include "luatextedit.h"

#include "linenumberarea.h"
#include "qluasyntaxhighlighter.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace
{

const QString kIndent = QStringLiteral("    ");

// Leading spaces of a line once its tabs count as four spaces each.
int indentationOf(QString line)
{
    line.replace(QLatin1Char('\t'), kIndent);
    int count = 0;
    while (count < line.size() && line.at(count) == QLatin1Char(' ')) {
        ++count;
    }
    return count;
}

QString unindented(QString line)
{
    line.replace(QLatin1Char('\t'), kIndent);
    int remove = 0;
    while (remove < 4 && remove < line.size() && line.at(remove) == QLatin1Char(' ')) {
        ++remove;
    }
    return line.mid(remove);
}

} // namespace

LuaTextEdit::LuaTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // The document owns the highlighter.
    new QLuaSyntaxHighlighter(document());
    lineNumberArea = new LineNumberArea(this);

    connect(this, &QPlainTextEdit::blockCountChanged, this, &LuaTextEdit::updateLineNumberAreaWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &LuaTextEdit::updateLineNumberArea);

    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);

    QFont editorFont = font();
    editorFont.setFamily(QStringLiteral("Courier New"));
    editorFont.setPointSize(10);
    setFont(editorFont);

    setTabStopDistance(4 * QFontMetrics(editorFont).horizontalAdvance(QLatin1Char('x')));
    setWordWrapMode(QTextOption::NoWrap);
}

LuaTextEdit::~LuaTextEdit() = default;

int LuaTextEdit::lineNumberAreaWidth()
{
    int digits = 1;
    int n = qMax(1, blockCount());
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    digits = qMax(2, digits);
    return digits * fontMetrics().horizontalAdvance(QLatin1Char('9')) + 6;
}

void LuaTextEdit::updateLineNumberAreaWidth(int /*newBlockCount*/)
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void LuaTextEdit::updateLineNumberArea(const QRect& rect, int dy)
{
    if (dy != 0) {
        lineNumberArea->scroll(0, dy);
    } else {
        lineNumberArea->update(0, rect.y(), lineNumberArea->width(), rect.height());
    }
    if (rect.contains(viewport()->rect())) {
        updateLineNumberAreaWidth(0);
    }
}

void LuaTextEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    lineNumberArea->setGeometry(
        QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}

void LuaTextEdit::lineNumberAreaPaintEvent(QPaintEvent* event)
{
    QPainter painter(lineNumberArea);
    painter.fillRect(event->rect(), QColor(240, 240, 240));

    QTextBlock block = firstVisibleBlock();
    int blockNumber = block.blockNumber();
    int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + static_cast<int>(blockBoundingRect(block).height());

    // Only blocks that meet the repainted strip are drawn; the walk stops below it.
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            painter.setPen(QColor(160, 160, 160));
            painter.drawText(0, top, lineNumberArea->width() - 3, fontMetrics().height(), Qt::AlignRight,
                QString::number(blockNumber + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + static_cast<int>(blockBoundingRect(block).height());
        ++blockNumber;
    }
}

void LuaTextEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        QTextCursor cursor = textCursor();
        if (cursor.anchor() == cursor.position()) {
            cursor.insertText(kIndent);
            setTextCursor(cursor);
            return;
        }

        cursor.beginEditBlock();
        const int first = qMin(cursor.anchor(), cursor.position());
        const int last = qMax(cursor.anchor(), cursor.position());
        cursor.setPosition(first);
        cursor.movePosition(QTextCursor::StartOfBlock);
        const int blockStart = cursor.position();
        cursor.setPosition(last, QTextCursor::KeepAnchor);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);

        // Selections use U+2029 between blocks; toPlainText() turns them into "\n".
        QStringList lines = cursor.selection().toPlainText().split(QLatin1Char('\n'));
        for (QString& line : lines) {
            line = key == Qt::Key_Tab ? kIndent + line : unindented(line);
        }
        const QString result = lines.join(QLatin1Char('\n'));
        cursor.insertText(result);
        cursor.setPosition(blockStart);
        cursor.setPosition(blockStart + result.length(), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        cursor.endEditBlock();
        return;
    }

    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QTextCursor lineCursor = textCursor();
        lineCursor.movePosition(QTextCursor::StartOfBlock);
        lineCursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        const int indentation = indentationOf(lineCursor.selectedText());

        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\n") + QString(indentation, QLatin1Char(' ')));
        setTextCursor(cursor);
        return;
    }

    QPlainTextEdit::keyPressEvent(event);
}
