#include "shared/corecommunications.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

QDataStream& operator<<(QDataStream& stream, const WireEvent& wire)
{
    stream << bool(wire.event);
    if (wire.event)
        stream << *wire.event;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, WireEvent& wire)
{
    bool present = false;
    stream >> present;
    wire.event.reset();
    if (stream.status() != QDataStream::Ok || !present)
        return stream;
    Event event;
    stream >> event;
    if (stream.status() == QDataStream::Ok)
        wire.event = EventPtr::create(event);
    return stream;
}

namespace
{

    QList<EventPtr> toPointers(const QList<Event>& events)
    {
        QList<EventPtr> result;
        result.reserve(events.size());
        for (const Event& e : events)
            result.append(EventPtr::create(e));
        return result;
    }

} // namespace

CoreCommunications::CoreCommunications(QObject* parent)
    : CommunicationChannel(QStringLiteral("core."), parent)
{
}

bool CoreCommunications::triggerEventRequest(
    const QString& eventString, qint64 deviceId, int modifier, const QStringList& payloads, quint64 timeout)
{
    Q_UNUSED(timeout)
    return request(QStringLiteral("triggerEvent"), eventString, deviceId, qint32(modifier), payloads);
}

bool CoreCommunications::logRequest(int level, const QString& source, const QString& message,
    const QString& fileId, quint64 nodeId, quint64 timeout)
{
    Q_UNUSED(timeout)
    return request(QStringLiteral("log"), qint32(level), source, message, fileId, nodeId);
}

bool CoreCommunications::triggerNodeRequest(const QString& fileId, quint64 nodeId, quint64 timeout)
{
    return triggerNodeRequest(fileId, nodeId, EventPtr(), timeout);
}

bool CoreCommunications::triggerNodeRequest(
    const QString& fileId, quint64 nodeId, EventPtr event, quint64 timeout)
{
    Q_UNUSED(timeout)
    return request(QStringLiteral("triggerNode"), fileId, nodeId, WireEvent { event });
}

bool CoreCommunications::frontEndTriggerRequest(const QString& fileId, quint64 nodeId, EventPtr event,
    const QString& session, const QByteArray& payload, quint64 timeout)
{
    Q_UNUSED(timeout)
    return request(QStringLiteral("frontEndTrigger"), fileId, nodeId, WireEvent { event }, session, payload);
}

bool CoreCommunications::resumeNodeRequest(
    const QString& fileId, quint64 nodeId, EventPtr event, quint64 timeout)
{
    Q_UNUSED(timeout)
    return request(QStringLiteral("resumeNode"), fileId, nodeId, WireEvent { event });
}

bool CoreCommunications::announceRequest(const QString& hostName, const QString& userName, quint64 timeout)
{
    Q_UNUSED(timeout)
    return request(QStringLiteral("announce"), hostName, userName);
}

bool CoreCommunications::settingsRequest(quint64 timeout)
{
    Q_UNUSED(timeout)
    return request(QStringLiteral("settings"));
}

void CoreCommunications::getRegisteredEvents()
{
    if (!request(QStringLiteral("registeredEvents")))
        qCDebug(lcEngine, "CoreCommunications::getRegisteredEvents / could not send");
}

void CoreCommunications::setSettings(QVariantMap settings)
{
    if (!request(QStringLiteral("setSettings"), settings))
        qCDebug(lcEngine, "CoreCommunications::setSettings / could not send");
}

void CoreCommunications::handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer)
{
    Q_UNUSED(isAnswer)
    if (operation == QLatin1String("eventSent")) {
        qint32 device = 0;
        QString eventString;
        qint32 modifier = 0;
        QStringList payloads;
        if (unpackArgs(bytes, device, eventString, modifier, payloads)) {
            emit eventSent(device, eventString, modifier, payloads);
            return;
        }
    } else if (operation == QLatin1String("logSent")) {
        qint32 level = 0;
        QString source, message, fileId;
        quint64 nodeId = 0;
        if (unpackArgs(bytes, level, source, message, fileId, nodeId)) {
            emit logSent(level, source, message, fileId, nodeId);
            return;
        }
    } else if (operation == QLatin1String("nodeExecuted")) {
        QString fileId;
        quint64 nodeId = 0;
        bool found = false;
        if (unpackArgs(bytes, fileId, nodeId, found)) {
            emit nodeExecuted(fileId, nodeId, found);
            return;
        }
    } else if (operation == QLatin1String("frontEndTrigger")) {
        QString fileId, session;
        quint64 nodeId = 0;
        WireEvent wire;
        QByteArray payload;
        if (unpackArgs(bytes, fileId, nodeId, wire, session, payload)) {
            emit frontEndTrigger(fileId, nodeId, wire.event, session, payload);
            return;
        }
    } else if (operation == QLatin1String("frontEndAnnounce")) {
        QString host, user;
        if (unpackArgs(bytes, host, user)) {
            emit frontEndAnnounce(host, user);
            return;
        }
    } else if (operation == QLatin1String("settings")) {
        QVariantMap map;
        if (unpackArgs(bytes, map)) {
            emit settings(map);
            return;
        }
    } else if (operation == QLatin1String("registeredEvents")
        || operation == QLatin1String("addRegisterEvents")
        || operation == QLatin1String("removeRegisteredEvents")) {
        QList<Event> events;
        if (unpackArgs(bytes, events)) {
            const QList<EventPtr> list = toPointers(events);
            if (operation == QLatin1String("registeredEvents"))
                emit registeredEvents(list);
            else if (operation == QLatin1String("addRegisterEvents"))
                emit addRegisterEvents(list);
            else
                emit removeRegisteredEvents(list);
            return;
        }
    } else if (operation == QLatin1String("rowsSkipped")) {
        qint64 count = 0;
        if (unpackArgs(bytes, count) && count >= 0) {
            emit rowsSkipped(count);
            return;
        }
    } else if (operation == QLatin1String("rowsMissed")) {
        qint64 count = 0;
        QString reason;
        if (unpackArgs(bytes, count, reason) && count >= 0) {
            emit rowsMissed(count, reason);
            return;
        }
    } else if (operation == QLatin1String("heartbeat")) {
        emit heartbeat();
        return;
    } else {
        qCDebug(lcEngine) << "CoreCommunications::handleIncoming / unknown operation" << peerText(operation);
        return;
    }
    qCDebug(lcEngine) << "CoreCommunications::handleIncoming / malformed" << peerText(operation);
}

} // namespace Nortavex
