#pragma once

#include "meshlink/node.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QWeakPointer>

// Turns the door-lock reports of one node's Alarm handler into host events with readable texts.
class NodeMinder : public QObject
{
    Q_OBJECT
public:
    explicit NodeMinder(Meshlink::NodePtr node, QObject* parent = nullptr);

    // The event text of a lock report, empty when the report raises none.
    static QString eventText(quint8 nodeId, quint8 alarmType, quint8 alarmLevel);
    // The node watched; null once it is gone (an initialisation makes new node objects).
    Meshlink::NodePtr node() const { return m_node.toStrongRef(); }

signals:
    void sendEvent(QString event, int id, QStringList payloads, int keyMod);

public slots:
    void handlerAdded(Meshlink::ICommandClassHandlerPtr handler);
    void alarmNotification(uchar alarmType, uchar alarmLevel, uchar zensorId, uchar zwAlarmStatus,
        uchar zwAlarmType, uchar zwAlarmEvent, QList<quint8> eventParameters, uchar sequenceId);

private:
    QWeakPointer<Meshlink::Node> m_node;
    // The Alarm handler listened to; a node that replaces its records gets a new one, which
    // is hooked in its place so lock events keep coming.
    QWeakPointer<Meshlink::ICommandClassHandler> m_hooked;
};
