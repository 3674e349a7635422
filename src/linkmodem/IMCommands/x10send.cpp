#include "IMCommands/x10send.h"

X10Send::X10Send(QObject* parent)
    : IIMCommand(parent)
{
}

void X10Send::setRawX10(uchar value)
{
    if (m_rawX10 == value)
        return;
    m_rawX10 = value;
    emit rawX10Changed();
}

void X10Send::setX10Flag(uchar value)
{
    if (m_x10Flag == value)
        return;
    m_x10Flag = value;
    emit x10FlagChanged();
}

int X10Send::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setRawX10(byteAt(frame, 2));
    setX10Flag(byteAt(frame, 3));
    m_ack = frame.at(4) == Ack;
    return Length;
}

QByteArray X10Send::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    bytes.append(char(m_rawX10));
    bytes.append(char(m_x10Flag));
    return bytes;
}
