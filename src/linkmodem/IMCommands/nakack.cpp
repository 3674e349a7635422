#include "IMCommands/nakack.h"

NakAck::NakAck(quint8 code, QObject* parent)
    : IIMCommand(parent)
    , m_code(code)
{
}

int NakAck::parse(const QByteArray& frame)
{
    if (frame.size() < 3)
        return 0;
    m_ack = frame.at(2) == Ack;
    return 3;
}

QByteArray NakAck::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(m_code));
    return bytes;
}
