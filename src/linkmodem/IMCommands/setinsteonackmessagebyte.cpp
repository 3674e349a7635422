#include "IMCommands/setinsteonackmessagebyte.h"

SetInsteonACKMessageByte::SetInsteonACKMessageByte(QObject* parent)
    : IIMCommand(parent)
{
}

void SetInsteonACKMessageByte::setCommand2(uchar value)
{
    if (m_command2 == value)
        return;
    m_command2 = value;
    emit command2Changed();
}

int SetInsteonACKMessageByte::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setCommand2(byteAt(frame, 2));
    m_ack = frame.at(3) == Ack;
    return Length;
}

QByteArray SetInsteonACKMessageByte::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    bytes.append(char(m_command2));
    return bytes;
}
