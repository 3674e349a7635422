#include "linenumberarea.h"

#include "luatextedit.h"

LineNumberArea::LineNumberArea(LuaTextEdit* editor)
    : QWidget(editor)
    , editor(editor)
{
}

QSize LineNumberArea::sizeHint() const
{
    return QSize(editor->lineNumberAreaWidth(), 0);
}

void LineNumberArea::paintEvent(QPaintEvent* event)
{
    editor->lineNumberAreaPaintEvent(event);
}
