#include "uirtcodec.h"

#include "irbase/ccfirencoding.h"
#include "uirt/uirtprotocol.h"
#include "uirt/uuirtdrv.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace UirtCodec
{

namespace
{

    // One period of the Pronto clock, in microseconds.
    constexpr double ProntoClockUs = 0.241246;

    struct Code {
        int carrierHz = 0;
        std::vector<int> durationsUs;
        bool ok = false;
    };

    // "R<carrier> <µs> <µs> ...".
    Code parseRaw(const QString& text)
    {
        Code code;
        const QStringList parts = text.mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 2)
            return code;
        bool ok = false;
        code.carrierHz = parts.at(0).toInt(&ok);
        if (!ok || code.carrierHz < 0)
            return code;
        for (int i = 1; i < parts.size(); ++i) {
            const int us = parts.at(i).toInt(&ok);
            if (!ok || us <= 0)
                return code;
            code.durationsUs.push_back(us);
        }
        code.ok = true;
        return code;
    }

    Code parsePronto(const QString& text)
    {
        Code code;
        Nortavex::CCFIrEncoding encoding;
        if (!encoding.parse(text))
            return code;
        code.carrierHz = encoding.frequency();
        for (int us : encoding.oneTime())
            code.durationsUs.push_back(us);
        for (int us : encoding.repeating())
            code.durationsUs.push_back(us);
        code.ok = !code.durationsUs.empty();
        return code;
    }

} // namespace

bool transmitCommand(
    const std::string& text8, int format, int repeats, std::vector<uint8_t>* command, long long* totalUs)
{
    QString text = QString::fromLocal8Bit(text8.c_str());
    int zone = 0;
    bool raw = format == UUIRTDRV_IRFMT_UUIRT;
    if (text.size() >= 2 && text.at(0) == QLatin1Char('Z') && text.at(1) >= QLatin1Char('1')
        && text.at(1) <= QLatin1Char('3')) {
        zone = text.at(1).digitValue();
        text = text.mid(2);
        // After a zone prefix a raw text is raw whatever the format.
        if (text.startsWith(QLatin1Char('R')))
            raw = true;
    }
    const Code code = raw ? parseRaw(text) : parsePronto(text);
    if (!code.ok)
        return false;
    std::vector<uint8_t> payload;
    int carrier = 0;
    if (code.carrierHz > 0)
        carrier = std::clamp(int(std::lround(Uirt::CarrierClockHz / code.carrierHz)), 1, 255);
    payload.push_back(uint8_t(carrier));
    payload.push_back(uint8_t(std::clamp(repeats, 0, Uirt::MaxRepeats) | (zone << 6)));
    long long total = 0;
    for (int us : code.durationsUs) {
        Uirt::appendDuration(payload, std::max(1, int(std::lround(double(us) / Uirt::DurationUnitUs))));
        total += us;
        if (payload.size() > 255)
            return false;
    }
    std::vector<uint8_t> bytes { Uirt::TransmitRaw, uint8_t(payload.size()) };
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    *command = Uirt::frame(bytes);
    *totalUs = total;
    return true;
}

std::string codeText(const uint8_t* code)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < Uirt::UirCodeLength; ++i) {
        text += digits[code[i] >> 4];
        text += digits[code[i] & 0xF];
    }
    return text;
}

void RawTrain::reset()
{
    m_carrier = -1;
    m_high = -1;
    m_done = false;
    m_durations.clear();
}

void RawTrain::feed(uint8_t byte)
{
    if (m_done)
        return;
    if (m_carrier < 0) {
        m_carrier = byte;
        return;
    }
    int value;
    if (m_high >= 0) {
        value = (m_high << 8) | byte;
        m_high = -1;
        if (value == Uirt::RawEndMark) {
            m_done = true;
            return;
        }
    } else if (byte & 0x80) {
        m_high = byte & 0x7F;
        return;
    } else {
        value = byte;
    }
    m_durations.push_back(value);
    if (m_durations.size() >= MaxDurations)
        m_done = true;
}

std::string learnedPronto(int carrierByte, std::vector<int> durations)
{
    if (durations.empty() || carrierByte <= 0)
        return std::string();
    if (durations.size() % 2)
        durations.push_back(100000 / Uirt::DurationUnitUs);
    // Pronto words count periods of the Pronto clock, as irbase's decoder reads them back.
    const double frequency = Uirt::CarrierClockHz / carrierByte;
    const int frequencyWord
        = std::clamp(int(std::lround(1000000.0 / (frequency * ProntoClockUs))), 1, 0xFFFF);
    const double periodUs = frequencyWord * ProntoClockUs;
    QStringList words { QStringLiteral("0000"),
        QStringLiteral("%1").arg(frequencyWord, 4, 16, QLatin1Char('0')),
        QStringLiteral("%1").arg(int(durations.size() / 2), 4, 16, QLatin1Char('0')),
        QStringLiteral("0000") };
    for (int units : durations) {
        const int periods = std::clamp(int(std::lround(units * Uirt::DurationUnitUs / periodUs)), 1, 0xFFFF);
        words << QStringLiteral("%1").arg(periods, 4, 16, QLatin1Char('0'));
    }
    return words.join(QLatin1Char(' ')).toUpper().toStdString();
}

} // namespace UirtCodec
