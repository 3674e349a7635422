#include "IMCommands/nak.h"

NAK::NAK(QObject* parent)
    : IIMCommand(parent)
{
}

int NAK::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    m_value = byteAt(frame, 2);
    return Length;
}
