#pragma once

#include <QPlainTextEdit>
#include <QtGlobal>

#if defined(ZANDORWIDGETS_LIBRARY)
#define ZANDORWIDGETS_EXPORT Q_DECL_EXPORT
#else
#define ZANDORWIDGETS_EXPORT Q_DECL_IMPORT
#endif

class QPaintEvent;
class QResizeEvent;
class QKeyEvent;
class QRect;

// Plain-text editor for Lua code: fixed-pitch font, syntax colouring, a line-number gutter,
// no wrapping, and indentation keys that only ever write spaces.
class ZANDORWIDGETS_EXPORT LuaTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LuaTextEdit(QWidget* parent = nullptr);
    ~LuaTextEdit() override;

    int lineNumberAreaWidth();
    void lineNumberAreaPaintEvent(QPaintEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateLineNumberAreaWidth(int newBlockCount);
    void updateLineNumberArea(const QRect& rect, int dy);

private:
    QWidget* lineNumberArea;
};
