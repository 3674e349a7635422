#include "ccflearner.h"

#include "pulseframe.h"
#include "pulsegroup.h"
#include "pulselengths.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace
{

const double tolerance = 0.2;
// Spaces whose group averages above this (in microseconds) separate frames.
const double longSpace = 4000.0;
const double frequencyUnit = 4194304.0;
const quint16 leadOut = 0x0f00;

QString word(quint16 value)
{
    return QStringLiteral("%1").arg(uint(value), 4, 16, QLatin1Char('0'));
}

bool similar(int a, int b)
{
    if (a == b)
        return true;
    const double larger = std::max(a, b);
    return std::fabs(double(a) - double(b)) / larger <= tolerance;
}

bool sameKind(const QVector<int>& d, const PulseFrame& known, int first, int last)
{
    if (known.size() != last - first + 1)
        return false;
    // The ending space is left out: frames that differ only in their gap are one kind.
    for (int i = 0; i + 1 < known.size(); ++i) {
        if (!similar(d.at(known.first() + i), d.at(first + i)))
            return false;
    }
    return true;
}

} // namespace

CCFLearner::CCFLearner(QObject* parent)
    : QObject(parent)
{
}

CCFLearner::~CCFLearner() = default;

double CCFLearner::frequency() const
{
    return m_overrideFrequency > 0 ? double(m_overrideFrequency) : m_measuredFrequency;
}

quint16 CCFLearner::frequencyWord(double frequency)
{
    if (frequency <= 0.0)
        return 0;
    // Very low carriers would wrap the 16-bit word: keep the largest word instead.
    const double value = std::trunc(frequencyUnit / frequency + 0.5);
    return value > 0xFFFF ? quint16(0xFFFF) : quint16(value);
}

int CCFLearner::carrierOfWord(quint16 word)
{
    return word == 0 ? 0 : int(std::trunc(frequencyUnit / word + 0.5));
}

quint16 CCFLearner::burstWord(qint64 microseconds, int carrier, bool rounding)
{
    if (carrier <= 0)
        return 0;
    const qint64 product = std::max<qint64>(microseconds, 0) * carrier;
    const qint64 value = rounding ? (product + 500000) / 1000000 : product / 1000000;
    // A 0 word ends a code early and a wrapped one is a different length: clamp instead.
    return quint16(std::clamp<qint64>(value, 1, 0xFFFF));
}

void CCFLearner::receive(QString serial, const QVector<quint16>& pulses, uchar modulation)
{
    Q_UNUSED(serial)
    if (modulation != 0) {
        // The byte is the carrier period in half microseconds.
        m_samples.append(2000000.0 / modulation);
        updateFrequency();
    }
    const double f = frequency();
    const int period = f > 0.0 ? int(std::lround(1000000.0 / f)) : 0;
    m_durations.reserve(m_durations.size() + pulses.size());
    for (int i = 0; i < pulses.size(); ++i) {
        const int value = int(pulses.at(i)) * 4;
        const int duration = (i % 2) ? value + period : value - period;
        // A space shorter than one carrier period is taken as no time at all.
        m_durations.append(std::max(duration, 0));
    }
    analyse();
}

void CCFLearner::reset()
{
    m_durations.clear();
    m_samples.clear();
    m_ccf.clear();
    m_measuredFrequency = 0.0;
    m_accuracy = 0.0;
    emit frequencyChanged(0.0);
}

void CCFLearner::updateFrequency()
{
    const int n = m_samples.size();
    if (n == 1) {
        m_measuredFrequency = m_samples.first();
        m_accuracy = 0.25;
    } else if (n >= 2) {
        double sum = 0.0;
        for (double sample : qAsConst(m_samples))
            sum += sample;
        const double mean = sum / n;
        m_measuredFrequency = mean;
        if (mean < 10.0) {
            m_accuracy = 0.5;
        } else {
            double squares = 0.0;
            for (double sample : qAsConst(m_samples))
                squares += (sample - mean) * (sample - mean);
            m_accuracy = 1.0 - std::sqrt(squares / (n - 1)) / mean;
        }
    }
    emit frequencyChanged(frequency());
}

void CCFLearner::analyse()
{
    const QVector<int>& d = m_durations;
    const int size = d.size();

    PulseLengths lengths(tolerance);
    for (int k = 2; k < size; k += 2)
        lengths.add(quint32(d.at(k)));

    const PulseGroup* singleGap = nullptr;
    const PulseGroup* repeatGap = nullptr;
    for (const PulseGroup* group : lengths.groups()) {
        if (group->average() <= longSpace)
            continue;
        if (group->count() == 1 && (!singleGap || group->average() > singleGap->average()))
            singleGap = group;
        if (group->count() > 1 && (!repeatGap || group->average() > repeatGap->average()))
            repeatGap = group;
    }

    QVector<PulseFrame> frames;
    int start = 1;
    for (int k = 2; k < size; k += 2) {
        const quint32 space = quint32(d.at(k));
        if (!((singleGap && singleGap->isClose(space)) || (repeatGap && repeatGap->isClose(space))))
            continue;
        bool matched = false;
        for (PulseFrame& frame : frames) {
            if (sameKind(d, frame, start, k)) {
                frame.addOccurrence();
                matched = true;
            }
        }
        if (!matched)
            frames.append(PulseFrame(start, k, 1));
        start = k + 1;
    }

    const quint16 w = frequencyWord(frequency());
    const int carrier = carrierOfWord(w);
    QStringList words;
    words << word(0) << word(w);
    auto appendDurations = [&](int first, int last, bool rounding) {
        for (int i = first; i <= last; ++i)
            words << word(burstWord(d.at(i), carrier, rounding));
    };

    if (frames.size() == 1 && frames.first().count() > 1) {
        const PulseFrame& frame = frames.first();
        words << word(0) << word(quint16(frame.size() / 2));
        appendDurations(frame.first(), frame.last(), false);
    } else if (frames.size() == 2) {
        const PulseFrame& once = frames.at(0);
        const PulseFrame& repeat = frames.at(1);
        words << word(quint16(once.size() / 2)) << word(quint16(repeat.size() / 2));
        appendDurations(once.first(), once.last(), true);
        appendDurations(repeat.first(), repeat.last(), true);
    } else {
        QStringList body;
        for (int i = 1; i < size; ++i)
            body << word(burstWord(d.at(i), carrier, true));
        body << word(leadOut);
        // A capture that ends on a space would leave the lead-out without its pair.
        if (body.size() % 2)
            body << word(leadOut);
        words << word(0) << word(quint16(std::min(body.size() / 2, 0xFFFF)));
        words << body;
    }

    m_ccf = words.join(QLatin1Char(' '));
    emit ccfChanged(m_ccf);
}
