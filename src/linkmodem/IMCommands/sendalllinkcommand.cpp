#include "IMCommands/sendalllinkcommand.h"

SendAllLinkCommand::SendAllLinkCommand(QObject* parent)
    : IIMCommand(parent)
{
}

void SendAllLinkCommand::setGroup(uchar value)
{
    if (m_group == value)
        return;
    m_group = value;
    emit groupChanged();
}

void SendAllLinkCommand::setCommand(uchar value)
{
    if (m_command == value)
        return;
    m_command = value;
    emit commandChanged();
}

void SendAllLinkCommand::setBroadcastCommand2(uchar value)
{
    if (m_broadcastCommand2 == value)
        return;
    m_broadcastCommand2 = value;
    emit broadcastCommand2Changed();
}

int SendAllLinkCommand::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setGroup(byteAt(frame, 2));
    setCommand(byteAt(frame, 3));
    setBroadcastCommand2(byteAt(frame, 4));
    m_ack = frame.at(5) == Ack;
    return Length;
}

QByteArray SendAllLinkCommand::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    bytes.append(char(m_group));
    bytes.append(char(m_command));
    bytes.append(char(m_broadcastCommand2));
    return bytes;
}
