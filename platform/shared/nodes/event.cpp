#include "shared/event.h"

#include "shared/boundedread.h"

namespace Nortavex
{

Event::Event(const QString& eventString, qint64 device, int modifier, const QStringList& payloads)
    : m_device(device)
    , m_eventString(eventString)
    , m_modifier(modifier)
    , m_payloads(payloads)
{
}

bool Event::operator==(const Event& other) const
{
    return m_device == other.m_device && m_eventString == other.m_eventString
        && m_modifier == other.m_modifier && m_payloads == other.m_payloads;
}

QDataStream& operator<<(QDataStream& stream, const Event& event)
{
    stream << event.device() << event.eventString() << qint32(event.modifier());
    const QStringList payloads = event.payloads();
    stream << quint32(payloads.size());
    for (const QString& p : payloads)
        stream << p;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Event& event)
{
    qint64 device = 0;
    QString eventString;
    qint32 modifier = 0;
    QStringList payloads;
    if (BoundedRead::readNumber(stream, device) && BoundedRead::readString(stream, eventString)
        && BoundedRead::readNumber(stream, modifier) && BoundedRead::readStringList(stream, payloads))
        event = Event(eventString, device, modifier, payloads);
    return stream;
}

} // namespace Nortavex
