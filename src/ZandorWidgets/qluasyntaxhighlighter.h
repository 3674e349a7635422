#pragma once

#include <QRegExp>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

class QTextDocument;

struct LuaHighlightRule {
    QRegExp pattern;
    QTextCharFormat format;
};

// Colours Lua text by an ordered rule list (later rules win where they overlap), then marks
// slash-star comments, whose open/closed state carries over to the next block.
class QLuaSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit QLuaSyntaxHighlighter(QTextDocument* parent);
    ~QLuaSyntaxHighlighter() override;

protected:
    void highlightBlock(const QString& text) override;

private:
    QVector<LuaHighlightRule> m_rules;
    QRegExp m_commentStartExpression;
    QRegExp m_commentEndExpression;
    QTextCharFormat m_keywordFormat;
    QTextCharFormat m_classFormat;
    QTextCharFormat m_singleLineCommentFormat;
    QTextCharFormat m_multiLineCommentFormat;
    QTextCharFormat m_quotationFormat;
    QTextCharFormat m_functionFormat;
};
