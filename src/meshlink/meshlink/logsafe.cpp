#include "meshlink/logsafe.h"

namespace Meshlink
{

QString commandName(quint8 commandClass, quint8 command)
{
    return QStringLiteral("%1.%2").arg(commandClass, 0, 16).arg(command, 0, 16);
}

QString logSafeCommand(const QByteArray& command)
{
    if (command.size() >= 2 && quint8(command.at(0)) == 0x98) {
        const quint8 cmd = quint8(command.at(1));
        if (cmd == 0x06 || cmd == 0x81 || cmd == 0xC1)
            return QString::fromLatin1(command.left(2).toHex(' ')) + QStringLiteral(" <elided>");
    }
    return QString::fromLatin1(command.toHex(' '));
}

void FrameLogFilter::reset()
{
    *this = FrameLogFilter();
}

QString FrameLogFilter::feed(const QByteArray& chunk)
{
    QString out;
    out.reserve(chunk.size() * 3);
    for (char c : chunk) {
        const quint8 b = quint8(c);
        bool masked = false;
        switch (m_state) {
        case Start:
            if (b == 0x01)
                m_state = Length;
            break;
        case Length:
            m_length = b;
            m_index = 0;
            m_function = 0;
            m_classIndex = -1;
            m_secure = false;
            m_state = m_length > 0 ? Body : Start;
            break;
        case Body: {
            // Payload bytes are indices 0 .. LEN-2, the checksum is index LEN-1.
            if (m_index == 0)
                m_direction = b;
            else if (m_index == 1) {
                m_function = b;
                if (m_function == 0x04)
                    m_classIndex = 5; // [dir, 04, status, source, length, class, ...]
                else if (m_function == 0x13 && m_direction == 0x00)
                    m_classIndex = 4; // [00, 13, node, length, class, ...]
                else if (m_function == 0x45)
                    m_classIndex = 4;
            } else if (m_classIndex > 0 && m_index == m_classIndex)
                m_secure = (b == 0x98);
            else if (m_secure && m_index > m_classIndex + 1 && m_index < m_length - 1)
                masked = true;
            ++m_index;
            if (m_index >= m_length)
                m_state = Start;
            break;
        }
        }
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        if (masked)
            out += QStringLiteral("..");
        else
            out += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace Meshlink
