#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <vector>

namespace Nortavex
{

// A key-value wildcard as QRegularExpression::wildcardToRegularExpression() reads it ("*" any
// run of characters but "/", "?" one character but "/", "[…]" one of a class, "[!…]" none of
// it; "*" alone every key), with the same answers, but matched by a state set that walks each
// key once: however many stars a pattern holds, a key costs its length times the pattern's
// length over 64, never the backtracking a regular-expression engine does. Patterns the
// translation turns into more than stars, single characters and classes (where the regular
// expression reads a class differently than the translation meant it) keep the regular
// expression, bounded in the steps it may take on one key.
class WildcardPattern
{
public:
    explicit WildcardPattern(const QString& pattern);
    ~WildcardPattern();
    WildcardPattern(const WildcardPattern&) = delete;
    WildcardPattern& operator=(const WildcardPattern&) = delete;

    QString pattern() const { return m_pattern; }
    // A pattern the translation makes no valid expression of matches nothing.
    bool isValid() const { return m_valid; }
    bool matches(const QString& key) const;
    // The steps one key may take with the regular expression, for the patterns that need it.
    static constexpr int FallbackMatchLimit = 100000;
    // Longer patterns match nothing: translating and compiling one of many millions of characters
    // would hold the engine for seconds, and beyond this the compiler refuses all but those that
    // are mostly one class.
    static constexpr int MaxLength = 65536;

private:
    using Bits = QVarLengthArray<quint64, 4>;
    enum class Kind { Literal, AnyButSlash, Class };
    struct Token {
        Kind kind;
        char32_t codePoint; // Literal
        int classIndex; // Class
        bool star;
    };
    struct CharClass {
        QRegularExpression expression; // the class alone, anchored
        Bits tokens; // the tokens that are this class
        QHash<char32_t, bool> members; // answers so far
    };

    bool parse(const QString& expression);
    // Characters without a star at either end are compared as text; the walk takes the rest.
    void trimLiterals();
    void build();
    bool isMember(CharClass& charClass, char32_t codePoint) const;
    // The tokens that take this character, as state bits.
    const quint64* accepting(char32_t codePoint) const;
    void closure(quint64* bits) const;

    QString m_pattern;
    bool m_all = false;
    bool m_valid = false;
    std::unique_ptr<QRegularExpression> m_fallback;
    std::vector<Token> m_tokens;
    mutable std::vector<CharClass> m_classes;
    int m_words = 0; // state bits 0 … tokens (the last: matched), in 64-bit words
    QString m_prefix;
    QString m_suffix;
    bool m_onlyStars = false; // what is left is stars: any text without "/"
    int m_minLength = 0; // characters the tokens without a star need
    Bits m_stars;
    Bits m_anyButSlash;
    Bits m_start;
    QHash<char32_t, Bits> m_literals;
    // Which tokens take a character, computed once per character met (ASCII at hand).
    mutable std::vector<quint64> m_asciiMasks;
    mutable std::vector<bool> m_asciiKnown;
    mutable QHash<char32_t, Bits> m_otherMasks;
    mutable Bits m_scratch;
};

} // namespace Nortavex
