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
    friend class EventModel;
    quint64 m_device;
    QString m_eventString;
    int m_modifier;
    // Rises with every row the model adds: rows stay in this order, so a row is found by halving.
    quint64 m_order = 0;
};
