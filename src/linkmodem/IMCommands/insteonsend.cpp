#include "IMCommands/insteonsend.h"

InsteonSend::InsteonSend(QObject* parent)
    : IIMCommand(parent)
{
}

InsteonSend::InsteonSend(const InsteonCommand& command, QObject* parent)
    : IIMCommand(parent)
    , m_command(command)
{
}

int InsteonSend::parse(const QByteArray& frame)
{
    if (frame.size() < StandardLength)
        return 0;
    m_command.toAddress().fromByteArray(frame, 2);
    m_command.setFlags(byteAt(frame, 5));
    m_command.setCommand1(byteAt(frame, 6));
    m_command.setCommand2(byteAt(frame, 7));
    if (!(m_command.flags() & 0x10)) {
        m_ack = frame.at(8) == Ack;
        return StandardLength;
    }
    if (frame.size() < ExtendedLength)
        return 0;
    m_command.setData(frame.mid(8, 14));
    m_ack = frame.at(22) == Ack;
    return ExtendedLength;
}

QByteArray InsteonSend::toByteArray() const
{
    QByteArray data = m_command.data();
    const uchar cmd1 = m_command.command1();
    int sum = cmd1 + m_command.command2();
    if (cmd1 == 0x20 || cmd1 == 0x2E || cmd1 == 0x2F)
        m_command.setExtended(true);
    if (m_command.isExtended()) {
        while (data.size() < 14)
            data.append(char(0));
        for (int i = 0; i < 13; ++i)
            sum += uchar(data.at(i));
        data.truncate(13);
        data.append(char((-sum) & 0xFF));
    }
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    m_command.toAddress().appendTo(bytes);
    bytes.append(char(m_command.flags()));
    bytes.append(char(cmd1));
    bytes.append(char(m_command.command2()));
    if (data.size() == 14)
        bytes.append(data);
    return bytes;
}
