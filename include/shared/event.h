#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QDataStream;

namespace Nortavex
{

// One event as a device raised it: its text, the raising device, the key modifier
// (1 on/down, 2 off/up, 4 repeat, 0 none) and free payload texts.
class Event
{
public:
    Event() = default;
    Event(const QString& eventString, qint64 device, int modifier = 0, const QStringList& payloads = {});

    qint64 device() const { return m_device; }
    const QString& eventString() const { return m_eventString; }
    int modifier() const { return m_modifier; }
    const QStringList& payloads() const { return m_payloads; }

    void setDevice(qint64 device) { m_device = device; }
    void setEventString(const QString& eventString) { m_eventString = eventString; }
    void setModifier(int modifier) { m_modifier = modifier; }
    void setPayloads(const QStringList& payloads) { m_payloads = payloads; }

    bool operator==(const Event& other) const;
    bool operator!=(const Event& other) const { return !(*this == other); }

private:
    qint64 m_device = 0;
    QString m_eventString;
    int m_modifier = 0;
    QStringList m_payloads;
};

typedef QSharedPointer<Event> EventPtr;

QDataStream& operator<<(QDataStream& stream, const Event& event);
// Leaves the event untouched and the stream's status set when the bytes are not a whole record.
QDataStream& operator>>(QDataStream& stream, Event& event);

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::Event)
Q_DECLARE_METATYPE(Nortavex::EventPtr)
Q_DECLARE_METATYPE(QList<Nortavex::EventPtr>)
