#include "IMCommands/setinsteonackmessagetwobytes.h"

SetInsteonACKMessageTwoBytes::SetInsteonACKMessageTwoBytes(QObject* parent)
    : IIMCommand(parent)
{
}

void SetInsteonACKMessageTwoBytes::setCommand1(uchar value)
{
    if (m_command1 == value)
        return;
    m_command1 = value;
    emit command1Changed();
}

void SetInsteonACKMessageTwoBytes::setCommand2(uchar value)
{
    if (m_command2 == value)
        return;
    m_command2 = value;
    emit command2Changed();
}

int SetInsteonACKMessageTwoBytes::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setCommand1(byteAt(frame, 2));
    setCommand2(byteAt(frame, 3));
    m_ack = frame.at(4) == Ack;
    return Length;
}

QByteArray SetInsteonACKMessageTwoBytes::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    bytes.append(char(m_command1));
    bytes.append(char(m_command2));
    return bytes;
}
