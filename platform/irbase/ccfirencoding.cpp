#include "irbase/ccfirencoding.h"

#include "irbaselogging.h"
#include <QDebug>
#include <QRegularExpression>
#include <cmath>

namespace Nortavex
{

namespace
{
    // One unit of the carrier word, in microseconds: the Pronto clock of 4.145146 MHz.
    constexpr double prontoClockMicroseconds = 0.241246;
    constexpr quint16 learnedPreamble = 0x0000;
    constexpr quint16 unmodulatedPreamble = 0x0100;
    // Longer texts are no infrared code; the bound keeps hostile input cheap.
    constexpr int maxWords = 4096;
} // namespace

CCFIrEncoding::CCFIrEncoding() = default;

void CCFIrEncoding::clear()
{
    m_valid = false;
    m_frequency = 0;
    m_words.clear();
    m_oneTime.clear();
    m_repeating.clear();
}

bool CCFIrEncoding::parse(const QString& ccf)
{
    clear();
    const QStringList parts = ccf.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.size() < 6 || parts.size() > maxWords) {
        qCDebug(lcIrBase) << "CCFIrEncoding::parse / wrong length:" << parts.size() << "words.";
        return false;
    }
    QVector<quint16> words;
    words.reserve(parts.size());
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || part.size() > 4 || value > 0xffff) {
            qCDebug(lcIrBase) << "CCFIrEncoding::parse / not a hexadecimal word:" << part.left(16);
            return false;
        }
        words.append(quint16(value));
    }
    const quint16 preamble = words.at(0);
    const quint16 carrier = words.at(1);
    const int onceCount = words.at(2);
    const int repeatCount = words.at(3);
    if (preamble != learnedPreamble && preamble != unmodulatedPreamble) {
        qCDebug(lcIrBase) << "CCFIrEncoding::parse / unknown preamble" << preamble;
        return false;
    }
    if (preamble == learnedPreamble && carrier == 0) {
        qCDebug(lcIrBase) << "CCFIrEncoding::parse / no carrier.";
        return false;
    }
    if (onceCount + repeatCount == 0 || words.size() != 4 + 2 * (onceCount + repeatCount)) {
        qCDebug(lcIrBase) << "CCFIrEncoding::parse / counts do not match the durations.";
        return false;
    }
    // Unmodulated codes still count durations in units of the carrier word.
    const double unit = (carrier ? carrier : 1) * prontoClockMicroseconds;
    QList<int> oneTime;
    QList<int> repeating;
    for (int i = 4; i < words.size(); ++i) {
        const int duration = int(std::lround(words.at(i) * unit));
        if (i < 4 + 2 * onceCount)
            oneTime.append(duration);
        else
            repeating.append(duration);
    }
    m_valid = true;
    m_frequency
        = preamble == learnedPreamble ? int(std::lround(1000000.0 / (carrier * prontoClockMicroseconds))) : 0;
    m_words = words;
    m_oneTime = oneTime;
    m_repeating = repeating;
    return true;
}

QString CCFIrEncoding::text() const
{
    QStringList parts;
    parts.reserve(m_words.size());
    for (quint16 word : m_words)
        parts.append(QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0')).toUpper());
    return parts.join(QLatin1Char(' '));
}

} // namespace Nortavex
