#include "IMCommands/startalllinking.h"

StartAllLinking::StartAllLinking(QObject* parent)
    : IIMCommand(parent)
{
}

void StartAllLinking::setCode(uchar value)
{
    if (m_code == value)
        return;
    m_code = value;
    emit codeChanged();
}

void StartAllLinking::setGroup(uchar value)
{
    if (m_group == value)
        return;
    m_group = value;
    emit groupChanged();
}

int StartAllLinking::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setCode(byteAt(frame, 2));
    setGroup(byteAt(frame, 3));
    m_ack = frame.at(4) == Ack;
    return Length;
}

QByteArray StartAllLinking::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    bytes.append(char(m_code));
    bytes.append(char(m_group));
    return bytes;
}
