#pragma once

#include "shared/communicationchannel.h"
#include "shared/event.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace Nortavex
{

// Front-end end of "core.": events, logs, node runs, front-end triggers, announcements,
// settings and the registered-events list.
class CoreCommunications : public CommunicationChannel
{
    Q_OBJECT
public:
    explicit CoreCommunications(QObject* parent = nullptr);

    bool triggerEventRequest(const QString& eventString, qint64 deviceId, int modifier,
        const QStringList& payloads, quint64 timeout = 1000);
    bool logRequest(int level, const QString& source, const QString& message, const QString& fileId,
        quint64 nodeId, quint64 timeout = 1000);
    bool triggerNodeRequest(const QString& fileId, quint64 nodeId, quint64 timeout = 1000);
    bool triggerNodeRequest(
        const QString& fileId, quint64 nodeId, Nortavex::EventPtr event, quint64 timeout = 1000);
    bool frontEndTriggerRequest(const QString& fileId, quint64 nodeId, Nortavex::EventPtr event,
        const QString& session, const QByteArray& payload, quint64 timeout = 1000);
    bool resumeNodeRequest(
        const QString& fileId, quint64 nodeId, Nortavex::EventPtr event, quint64 timeout = 1000);
    bool announceRequest(const QString& hostName, const QString& userName, quint64 timeout = 1000);
    bool settingsRequest(quint64 timeout = 1000);

public slots:
    void getRegisteredEvents();
    void setSettings(QVariantMap settings);

signals:
    void eventSent(int device, QString eventString, int modifier, QStringList payloads);
    void logSent(int level, QString source, QString message, QString fileId, quint64 nodeId);
    void nodeExecuted(QString fileId, quint64 nodeId, bool found);
    void frontEndTrigger(
        QString fileId, quint64 nodeId, Nortavex::EventPtr event, QString session, QByteArray payload);
    void frontEndAnnounce(QString hostName, QString userName);
    void settings(QVariantMap settings);
    void registeredEvents(QList<Nortavex::EventPtr> events);
    void addRegisterEvents(QList<Nortavex::EventPtr> events);
    void removeRegisteredEvents(QList<Nortavex::EventPtr> events);
    void heartbeat();
    // This front end fell behind and was not sent so many rows of the Log.
    void rowsSkipped(qint64 count);
    // After a reconnection: the rows reported while this front end was away or left unsent when
    // its connection closed, and why the back end closed it (empty when it did not).
    void rowsMissed(qint64 count, QString reason);

protected:
    void handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer) override;
};

// How an optional event travels on "core.": a presence flag, then the event.
struct WireEvent {
    EventPtr event;
};
QDataStream& operator<<(QDataStream& stream, const WireEvent& wire);
QDataStream& operator>>(QDataStream& stream, WireEvent& wire);

} // namespace Nortavex
