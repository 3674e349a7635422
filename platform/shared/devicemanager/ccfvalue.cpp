#include "shared/ccfvalue.h"

#include "enginelogging.h"
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace Nortavex
{

CCFValue::CCFValue() = default;

QString CCFValue::serialize() const
{
    QJsonObject object;
    object.insert(QStringLiteral("odd"), m_odd);
    object.insert(QStringLiteral("even"), m_even);
    object.insert(QStringLiteral("repeats"), m_repeats);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool CCFValue::deserialize(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue odd = object.value(QStringLiteral("odd"));
    const QJsonValue even = object.value(QStringLiteral("even"));
    const QJsonValue repeats = object.value(QStringLiteral("repeats"));
    if (odd.isUndefined() && even.isUndefined() && repeats.isUndefined())
        return false;
    if ((!odd.isUndefined() && !odd.isString()) || (!even.isUndefined() && !even.isString())
        || (!repeats.isUndefined() && !repeats.isDouble()))
        return false;
    const double count = repeats.toDouble(0);
    if (count < 0 || count > 0x7fffffff)
        return false;
    m_odd = odd.toString();
    m_even = even.toString();
    m_repeats = int(count);
    return true;
}

QString CCFValue::evenCCF(bool raw) const
{
    if (raw)
        return m_even;
    return normalized(m_even.trimmed().isEmpty() ? m_odd : m_even);
}

QString CCFValue::oddCCF(bool raw) const
{
    if (raw)
        return m_odd;
    return normalized(m_odd.trimmed().isEmpty() ? m_even : m_odd);
}

void CCFValue::setRepeats(int repeats)
{
    if (repeats < 0) {
        qCDebug(lcEngine) << "CCFValue::setRepeats / negative repeat count" << repeats;
        return;
    }
    m_repeats = repeats;
}

void CCFValue::normalize()
{
    m_even = normalized(m_even);
    m_odd = normalized(m_odd);
}

QString CCFValue::normalized(const QString& ccf)
{
    const QStringList words = ccf.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList result;
    result.reserve(words.size());
    for (const QString& word : words) {
        bool ok = false;
        const uint number = word.toUInt(&ok, 16);
        // Words that are not hexadecimal of at most four digits are kept as written, so that
        // nothing the user typed is lost.
        if (ok && word.size() <= 4)
            result.append(QStringLiteral("%1").arg(number, 4, 16, QLatin1Char('0')).toUpper());
        else
            result.append(word.toUpper());
    }
    return result.join(QLatin1Char(' '));
}

} // namespace Nortavex
