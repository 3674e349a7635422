#include "shared/wildcardpattern.h"

#include <algorithm>
#include <cstring>

namespace Nortavex
{

namespace
{

    const QLatin1String Head("\\A(?:");
    const QLatin1String Tail(")\\z");
    const QLatin1String AnyButSlashClass("[^/]");
    // Characters met beyond ASCII whose token bits are kept.
    constexpr int MaxKeptMasks = 4096;

    bool isAsciiAlnum(QChar c)
    {
        const ushort u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    }

    // Where a POSIX name "[:name:]" (or "[.x.]", "[=x=]") that starts with its terminator at
    // `at` ends (the terminator before its "]"), as the expression compiler reads it; -1 when
    // the text is no such name.
    int posixNameEnd(const QString& text, int at)
    {
        const QChar terminator = text.at(at);
        const int end = text.size();
        for (int i = at + 1; end - i >= 2; ++i) {
            const QChar c = text.at(i);
            const QChar next = text.at(i + 1);
            if (c == QLatin1Char('\\') && (next == QLatin1Char(']') || next == QLatin1Char('\\')))
                ++i;
            else if ((c == QLatin1Char('[') && next == terminator) || c == QLatin1Char(']'))
                return -1;
            else if (c == terminator && next == QLatin1Char(']'))
                return i;
        }
        return -1;
    }

    // The closing "]" of the class opened at `at`, read as the expression compiler reads it: a
    // "]" right after "[" or "[^" is a member, escapes take the next character, POSIX names are
    // whole. -1 when the class does not close before `end`.
    int classEnd(const QString& text, int at, int end)
    {
        int i = at + 1;
        if (i < end && text.at(i) == QLatin1Char('^'))
            ++i;
        if (i < end && text.at(i) == QLatin1Char(']'))
            ++i;
        while (i < end) {
            const QChar c = text.at(i);
            if (c == QLatin1Char(']'))
                return i;
            if (c == QLatin1Char('\\')) {
                i += 2;
                continue;
            }
            if (c == QLatin1Char('[') && i + 1 < end
                && (text.at(i + 1) == QLatin1Char(':') || text.at(i + 1) == QLatin1Char('.')
                    || text.at(i + 1) == QLatin1Char('='))) {
                const int name = posixNameEnd(text, i + 1);
                if (name >= 0) {
                    i = name + 2;
                    continue;
                }
            }
            ++i;
        }
        return -1;
    }

    bool isOneOf(QChar c, const char* set)
    {
        return c.unicode() != 0 && c.unicode() < 128 && std::strchr(set, char(c.unicode()));
    }

    void setBit(QVarLengthArray<quint64, 4>& bits, int index)
    {
        bits[index / 64] |= quint64(1) << (index % 64);
    }

} // namespace

WildcardPattern::WildcardPattern(const QString& pattern)
    : m_pattern(pattern)
{
    // Every key, those with "/" or broken UTF-16 among them: what the store has always given "*".
    if (pattern == QLatin1String("*")) {
        m_all = true;
        m_valid = true;
        return;
    }
    if (pattern.size() > MaxLength)
        return;
    const QString expression = QRegularExpression::wildcardToRegularExpression(pattern);
    // Compiling decides what is valid exactly as before (unclosed classes, reversed ranges,
    // unknown class names, patterns too large for the compiler); it never matches anything.
    m_valid = QRegularExpression(expression).isValid();
    if (!m_valid)
        return;
    if (parse(expression)) {
        trimLiterals();
        build();
        return;
    }
    m_tokens.clear();
    m_classes.clear();
    m_fallback = std::make_unique<QRegularExpression>(
        QStringLiteral("(*LIMIT_MATCH=%1)").arg(FallbackMatchLimit) + expression);
    if (!m_fallback->isValid())
        m_valid = false;
}

WildcardPattern::~WildcardPattern() = default;

bool WildcardPattern::parse(const QString& expression)
{
    // The translation wraps what it made in "\A(?:" … ")\z"; one that gave up half-way (a "/" in
    // a class) did not, and is left to the expression.
    if (!expression.startsWith(Head) || !expression.endsWith(Tail))
        return false;
    const int end = expression.size() - Tail.size();
    QHash<QString, int> classIndex;
    int i = Head.size();
    while (i < end) {
        const QChar c = expression.at(i);
        Token token { Kind::Literal, 0, -1, false };
        if (c == QLatin1Char('\\')) {
            // The translation escapes only punctuation, which then stands for itself.
            if (i + 1 >= end || expression.at(i + 1).unicode() >= 128 || isAsciiAlnum(expression.at(i + 1)))
                return false;
            token.codePoint = expression.at(i + 1).unicode();
            i += 2;
        } else if (c == QLatin1Char('[')) {
            const QStringRef rest = expression.midRef(i, end - i);
            if (rest.startsWith(QLatin1String("[[:<:]]")) || rest.startsWith(QLatin1String("[[:>:]]")))
                return false; // word boundaries, not classes
            const int close = classEnd(expression, i, end);
            if (close < 0)
                return false;
            const QString text = expression.mid(i, close - i + 1);
            if (text == AnyButSlashClass) {
                token.kind = Kind::AnyButSlash;
            } else {
                token.kind = Kind::Class;
                auto found = classIndex.constFind(text);
                if (found == classIndex.constEnd()) {
                    CharClass charClass;
                    charClass.expression
                        = QRegularExpression(QStringLiteral("\\A") + text + QStringLiteral("\\z"));
                    if (!charClass.expression.isValid())
                        return false;
                    m_classes.push_back(std::move(charClass));
                    found = classIndex.insert(text, int(m_classes.size()) - 1);
                }
                token.classIndex = found.value();
            }
            i = close + 1;
        } else if (isOneOf(c, "()|.^$*+?{")) {
            // Only where the expression reads a class as ending elsewhere than the translation
            // closed it: groups, alternatives and other quantifiers are the expression's own.
            return false;
        } else if (c.isHighSurrogate() && i + 1 < end && expression.at(i + 1).isLowSurrogate()) {
            token.codePoint = QChar::surrogateToUcs4(c, expression.at(i + 1));
            i += 2;
        } else if (c.isSurrogate()) {
            return false;
        } else {
            token.codePoint = c.unicode();
            ++i;
        }
        if (i < end && expression.at(i) == QLatin1Char('*')) {
            token.star = true;
            ++i;
            if (i < end && (expression.at(i) == QLatin1Char('?') || expression.at(i) == QLatin1Char('+')))
                return false;
        } else if (i < end && isOneOf(expression.at(i), "+?{")) {
            return false;
        }
        m_tokens.push_back(token);
    }
    return true;
}

void WildcardPattern::trimLiterals()
{
    auto literal = [](const Token& token) { return token.kind == Kind::Literal && !token.star; };
    size_t first = 0;
    while (first < m_tokens.size() && literal(m_tokens[first]))
        m_prefix += QString::fromUcs4(&m_tokens[first++].codePoint, 1);
    size_t last = m_tokens.size();
    while (last > first && literal(m_tokens[last - 1]))
        --last;
    for (size_t t = last; t < m_tokens.size(); ++t)
        m_suffix += QString::fromUcs4(&m_tokens[t].codePoint, 1);
    m_tokens = std::vector<Token>(
        m_tokens.begin() + std::ptrdiff_t(first), m_tokens.begin() + std::ptrdiff_t(last));
    m_onlyStars = !m_tokens.empty() && std::all_of(m_tokens.begin(), m_tokens.end(), [](const Token& token) {
        return token.kind == Kind::AnyButSlash && token.star;
    });
}

void WildcardPattern::build()
{
    const int tokens = int(m_tokens.size());
    m_words = tokens / 64 + 1;
    auto zero = [this] {
        Bits bits(m_words);
        std::fill(bits.begin(), bits.end(), quint64(0));
        return bits;
    };
    m_stars = zero();
    m_anyButSlash = zero();
    for (CharClass& charClass : m_classes)
        charClass.tokens = zero();
    for (int t = 0; t < tokens; ++t) {
        const Token& token = m_tokens[size_t(t)];
        if (token.star)
            setBit(m_stars, t);
        else
            ++m_minLength;
        switch (token.kind) {
        case Kind::Literal: {
            auto it = m_literals.find(token.codePoint);
            if (it == m_literals.end())
                it = m_literals.insert(token.codePoint, zero());
            setBit(it.value(), t);
            break;
        }
        case Kind::AnyButSlash:
            setBit(m_anyButSlash, t);
            break;
        case Kind::Class:
            setBit(m_classes[size_t(token.classIndex)].tokens, t);
            break;
        }
    }
    m_start = zero();
    setBit(m_start, 0);
    closure(m_start.data());
    m_asciiMasks.assign(size_t(128) * size_t(m_words), 0);
    m_asciiKnown.assign(128, false);
    m_scratch = zero();
}

bool WildcardPattern::isMember(CharClass& charClass, char32_t codePoint) const
{
    auto found = charClass.members.constFind(codePoint);
    if (found != charClass.members.constEnd())
        return found.value();
    const QString text = QString::fromUcs4(&codePoint, 1);
    const bool member = charClass.expression.match(text).hasMatch();
    if (charClass.members.size() < MaxKeptMasks)
        charClass.members.insert(codePoint, member);
    return member;
}

const quint64* WildcardPattern::accepting(char32_t codePoint) const
{
    quint64* out = nullptr;
    if (codePoint < 128) {
        out = m_asciiMasks.data() + size_t(codePoint) * size_t(m_words);
        if (m_asciiKnown[codePoint])
            return out;
    } else {
        auto kept = m_otherMasks.constFind(codePoint);
        if (kept != m_otherMasks.constEnd())
            return kept.value().constData();
        out = m_scratch.data();
    }
    std::fill(out, out + m_words, quint64(0));
    auto add = [this, out](const Bits& bits) {
        for (int w = 0; w < m_words; ++w)
            out[w] |= bits[w];
    };
    const auto literal = m_literals.constFind(codePoint);
    if (literal != m_literals.constEnd())
        add(literal.value());
    if (codePoint != '/')
        add(m_anyButSlash);
    for (CharClass& charClass : m_classes) {
        if (isMember(charClass, codePoint))
            add(charClass.tokens);
    }
    if (codePoint < 128) {
        m_asciiKnown[codePoint] = true;
    } else if (m_otherMasks.size() < MaxKeptMasks) {
        return m_otherMasks.insert(codePoint, m_scratch).value().constData();
    }
    return out;
}

void WildcardPattern::closure(quint64* bits) const
{
    // A state before a starred token also stands after it (the token taken no time), and so on
    // through a run of starred tokens: adding the run to the states within it carries each one up
    // to the run's end in one addition.
    quint64 carry = 0;
    for (int w = 0; w < m_words; ++w) {
        const quint64 within = bits[w] & m_stars[w];
        const quint64 sum = within + m_stars[w];
        const quint64 total = sum + carry;
        carry = (sum < within || total < sum) ? 1 : 0;
        bits[w] |= total ^ m_stars[w];
    }
}

bool WildcardPattern::matches(const QString& key) const
{
    if (m_all)
        return true;
    if (!m_valid)
        return false;
    // The expression engine refuses keys that are not valid UTF-16: no pattern but "*" matched them.
    if (!key.isValidUtf16())
        return false;
    if (m_fallback)
        return m_fallback->match(key).hasMatch();
    const int outer = m_prefix.size() + m_suffix.size();
    if (key.size() < outer + m_minLength || !key.startsWith(m_prefix) || !key.endsWith(m_suffix))
        return false;
    const QChar* p = key.constData() + m_prefix.size();
    const QChar* const end = key.constData() + key.size() - m_suffix.size();
    if (m_tokens.empty())
        return p == end;
    if (m_onlyStars)
        return std::find(p, end, QLatin1Char('/')) == end;
    const int tokens = int(m_tokens.size());
    const quint64* const stars = m_stars.constData();
    Bits first(m_start);
    Bits second(m_words);
    quint64* states = first.data();
    quint64* next = second.data();
    while (p < end) {
        char32_t codePoint = p->unicode();
        if (p->isHighSurrogate() && p + 1 < end) {
            codePoint = QChar::surrogateToUcs4(*p, p[1]);
            ++p;
        }
        ++p;
        const quint64* accept = accepting(codePoint);
        // A state before a token that takes the character: past it, or where it is when starred.
        quint64 shifted = 0;
        bool any = false;
        for (int w = 0; w < m_words; ++w) {
            const quint64 taken = states[w] & accept[w];
            const quint64 advancing = taken & ~stars[w];
            next[w] = (taken & stars[w]) | (advancing << 1) | shifted;
            shifted = advancing >> 63;
            any = any || next[w] != 0;
        }
        if (!any)
            return false;
        closure(next);
        std::swap(states, next);
    }
    return (states[tokens / 64] >> (tokens % 64)) & 1;
}

} // namespace Nortavex
