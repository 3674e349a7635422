#pragma once

#include <QObject>
#include <QString>

// One row of the event model: a kind of event the back end has seen or registered.
class EventModelEvent : public QObject
{
    Q_OBJECT
public:
    EventModelEvent(quint64 device, const QString& eventString, int modifier, QObject* parent = nullptr);

    QString eventString() const { return m_eventString; }
    quint64 device() const { return m_device; }
    int modifier() const { return m_modifier; }

private:
    quint64 m_device;
    QString m_eventString;
    int m_modifier;
};
