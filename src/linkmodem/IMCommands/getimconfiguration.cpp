#include "IMCommands/getimconfiguration.h"

GetIMConfiguration::GetIMConfiguration(QObject* parent)
    : IIMCommand(parent)
{
}

void GetIMConfiguration::setFlags(uchar value)
{
    if (m_flags == value)
        return;
    m_flags = value;
    emit flagsChanged();
}

void GetIMConfiguration::setSpare1(uchar value)
{
    if (m_spare1 == value)
        return;
    m_spare1 = value;
    emit spare1Changed();
}

void GetIMConfiguration::setSpare2(uchar value)
{
    if (m_spare2 == value)
        return;
    m_spare2 = value;
    emit spare2Changed();
}

int GetIMConfiguration::parse(const QByteArray& frame)
{
    const int refusal = queryRefusal(frame, Length);
    if (refusal >= 0) {
        if (refusal > 0)
            m_ack = false;
        return refusal;
    }
    if (frame.size() < Length)
        return 0;
    setFlags(byteAt(frame, 2));
    setSpare1(byteAt(frame, 3));
    setSpare2(byteAt(frame, 4));
    m_ack = frame.at(5) == Ack;
    return Length;
}

int GetIMConfiguration::parseRefusal(const QByteArray& frame)
{
    const int refusal = quietQueryRefusal(frame, Length);
    if (refusal > 0)
        m_ack = false;
    return refusal;
}

QByteArray GetIMConfiguration::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    return bytes;
}
