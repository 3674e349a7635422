#include "qluasyntaxhighlighter.h"

#include <QTextDocument>

namespace
{

QRegExp makeExpression(const QString& pattern)
{
    return QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp);
}

} // namespace

QLuaSyntaxHighlighter::QLuaSyntaxHighlighter(QTextDocument* parent)
    : QSyntaxHighlighter(parent)
{
    m_keywordFormat.setForeground(Qt::darkBlue);
    m_keywordFormat.setFontWeight(QFont::Bold);
    m_classFormat.setForeground(Qt::darkMagenta);
    m_classFormat.setFontWeight(QFont::Bold);
    m_singleLineCommentFormat.setForeground(Qt::red);
    m_multiLineCommentFormat.setForeground(Qt::red);
    m_quotationFormat.setForeground(Qt::darkGreen);
    m_functionFormat.setForeground(Qt::blue);
    m_functionFormat.setFontItalic(true);

    static const char* const keywords[]
        = { "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if", "in", "local",
              "nil", "not", "or", "repeat", "return", "then", "true", "until", "while" };
    for (const char* keyword : keywords) {
        m_rules.append(
            { makeExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(keyword))), m_keywordFormat });
    }
    m_rules.append({ makeExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), m_classFormat });
    m_rules.append({ makeExpression(QStringLiteral("//[^\n]*")), m_singleLineCommentFormat });
    m_rules.append({ makeExpression(QStringLiteral("\".*\"")), m_quotationFormat });
    m_rules.append({ makeExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), m_functionFormat });

    m_commentStartExpression = makeExpression(QStringLiteral("/\\*"));
    m_commentEndExpression = makeExpression(QStringLiteral("\\*/"));
}

QLuaSyntaxHighlighter::~QLuaSyntaxHighlighter() = default;

void QLuaSyntaxHighlighter::highlightBlock(const QString& text)
{
    for (const LuaHighlightRule& rule : qAsConst(m_rules)) {
        QRegExp expression(rule.pattern);
        int index = expression.indexIn(text);
        while (index >= 0) {
            const int length = expression.matchedLength();
            setFormat(index, length, rule.format);
            // An empty match would never advance; none of the rules can produce one, but a
            // loop that cannot end is not worth the risk.
            index = expression.indexIn(text, index + qMax(length, 1));
        }
    }

    setCurrentBlockState(0);

    int startIndex = 0;
    if (previousBlockState() != 1) {
        startIndex = m_commentStartExpression.indexIn(text);
    }

    while (startIndex >= 0) {
        // The end is searched from the start marker itself, so "/*/" closes at once.
        const int endIndex = m_commentEndExpression.indexIn(text, startIndex);
        int commentLength;
        if (endIndex == -1) {
            setCurrentBlockState(1);
            commentLength = text.length() - startIndex;
        } else {
            commentLength = endIndex - startIndex + m_commentEndExpression.matchedLength();
        }
        setFormat(startIndex, commentLength, m_multiLineCommentFormat);
        startIndex = m_commentStartExpression.indexIn(text, startIndex + commentLength);
    }
}
