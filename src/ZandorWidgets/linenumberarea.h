#pragma once

#include <QWidget>

class LuaTextEdit;

// The gutter at the left of the Lua editor; the editor does the painting.
class LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(LuaTextEdit* editor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LuaTextEdit* editor;
};
