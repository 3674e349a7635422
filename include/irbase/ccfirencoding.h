#pragma once

#include <QList>
#include <QString>
#include <QVector>

namespace Nortavex
{

// An infrared code in Pronto hexadecimal text ("CCF"), decoded into the on/off durations of its
// once-sent and repeated sequences. Learned codes (preamble 0000) and unmodulated codes (0100)
// are understood; durations are in microseconds, an "on" first in each pair.
class CCFIrEncoding
{
public:
    CCFIrEncoding();

    // False, and the previous decoding cleared, when the text is not a whole code: every word
    // four hexadecimal digits at most, a known preamble, a carrier for modulated codes, at least
    // one burst pair, and exactly as many durations as the two counts announce.
    bool parse(const QString& ccf);

    bool isValid() const { return m_valid; }
    QList<int> oneTime() const { return m_oneTime; }
    QList<int> repeating() const { return m_repeating; }
    // The carrier in hertz; 0 for unmodulated codes.
    int frequency() const { return m_frequency; }
    // The parsed words in the usual form: upper-case four-digit words separated by one space.
    QString text() const;

private:
    void clear();

    bool m_valid = false;
    int m_frequency = 0;
    QVector<quint16> m_words;
    QList<int> m_oneTime;
    QList<int> m_repeating;
};

} // namespace Nortavex
