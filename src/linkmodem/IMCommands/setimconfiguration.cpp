#include "IMCommands/setimconfiguration.h"

SetIMConfiguration::SetIMConfiguration(QObject* parent)
    : IIMCommand(parent)
{
}

void SetIMConfiguration::setFlags(uchar value)
{
    if (m_flags == value)
        return;
    m_flags = value;
    emit flagsChanged();
}

int SetIMConfiguration::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setFlags(byteAt(frame, 2));
    m_ack = frame.at(3) == Ack;
    return Length;
}

QByteArray SetIMConfiguration::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    bytes.append(char(m_flags));
    return bytes;
}
