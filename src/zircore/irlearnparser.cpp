#include "irlearnparser.h"

#include "zircorelogging.h"
#include <QDebug>

IRLearnParser::IRLearnParser(QObject* parent)
    : ZIRParser(parent)
{
}

bool IRLearnParser::add(const unsigned char* data, unsigned int length)
{
    unsigned int position = 0;
    if (!m_started) {
        m_pulses.clear();
        m_modulation = byteAt(data, length, 1);
        m_expected = byteAt(data, length, 2);
        m_started = true;
        position = 4;
    }
    // A trailing odd byte is not half a pulse: stop before it.
    while (position + 1 < length) {
        m_pulses.append(quint16(data[position] << 8 | data[position + 1]));
        position += 2;
        const int count = m_pulses.size();
        if (count == int(m_expected)) {
            emit received(m_pulses, m_modulation);
            reset();
            return true;
        }
        if (count > int(m_expected)) {
            qCDebug(lcZircore) << "IRLearnParser::add / too many pulses.";
            reset();
            return true;
        }
    }
    return false;
}

void IRLearnParser::reset()
{
    m_started = false;
}
