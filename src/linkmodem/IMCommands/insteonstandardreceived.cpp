#include "IMCommands/insteonstandardreceived.h"

InsteonStandardReceived::InsteonStandardReceived(QObject* parent)
    : IIMCommand(parent)
{
}

int InsteonStandardReceived::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    m_command.fromAddress().fromByteArray(frame, 2);
    m_command.toAddress().fromByteArray(frame, 5);
    m_command.setFlags(byteAt(frame, 8));
    m_command.setCommand1(byteAt(frame, 9));
    m_command.setCommand2(byteAt(frame, 10));
    return Length;
}
