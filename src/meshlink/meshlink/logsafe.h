#pragma once

#include <QByteArray>
#include <QString>

namespace Meshlink
{

// Hex text of an application command for diagnostics. Key-carrying and encrypted S0 payloads
// (98 06, 98 81, 98 C1) show only their class and command: key material never reaches a log.
QString logSafeCommand(const QByteArray& command);

// "%1.%2": command class and command in lower-case hex without leading zeros.
QString commandName(quint8 commandClass, quint8 command);

// Streaming filter for transport hex dumps. It follows the Serial API framing across chunks
// and masks every byte of a data frame after the command byte of a Security (0x98) command,
// so NETWORK_KEY_SET and encrypted frames never appear in clear.
class FrameLogFilter
{
public:
    QString feed(const QByteArray& chunk);
    void reset();

private:
    enum State { Start, Length, Body };
    State m_state = Start;
    int m_length = 0; // LEN byte of the current data frame
    int m_index = 0; // index in the payload (0 = direction)
    quint8 m_direction = 0;
    quint8 m_function = 0;
    int m_classIndex = -1;
    bool m_secure = false;
};

} // namespace Meshlink
