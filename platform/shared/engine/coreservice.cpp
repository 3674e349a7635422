#include "shared/coreservice.h"

#include "shared/corecommunications.h"
#include "shared/engine.h"
#include "shared/failurereport.h"
#include "shared/settings.h"

#include "enginelogging.h"
#include "recordwriter.h"
#include <QDebug>
#include <limits>

namespace Nortavex
{

namespace
{

    // The connection password never leaves the back end: front ends get an empty text, and an
    // empty text coming back means "unchanged".
    const QString ComPasswordKey = QStringLiteral("zandorComPassword");

    QVariantMap withoutComPassword(QVariantMap map)
    {
        if (map.contains(ComPasswordKey))
            map.insert(ComPasswordKey, QString());
        return map;
    }

} // namespace

CoreService::Defaults& CoreService::defaults()
{
    static Defaults d;
    return d;
}

CoreService::CoreService(Engine& engine, EngineHub& hub, QObject* parent)
    : EngineService(QStringLiteral("core."), hub, parent)
    , m_engine(engine)
{
    connect(&engine, &Engine::registeredEventsAdded, this, &CoreService::registeredAdded);
    connect(&engine, &Engine::registeredEventsRemoved, this, &CoreService::registeredRemoved);
    m_registeredFlush.setSingleShot(true);
    m_registeredFlush.setInterval(defaults().registeredFlushMs);
    connect(&m_registeredFlush, &QTimer::timeout, this, &CoreService::flushRegistered);
    connect(&engine.engineSettings(), &ISettings::changed, this, &CoreService::onSettingsChanged);

    m_heartbeat.setInterval(defaults().heartbeatMs);
    connect(&m_heartbeat, &QTimer::timeout, this,
        [this]() { broadcast(QStringLiteral("heartbeat"), QByteArray()); });
    m_heartbeat.start();
}

namespace
{
    QString kindKey(const Event& event)
    {
        return QString::number(event.device()) + QLatin1Char('\x1f') + QString::number(event.modifier())
            + QLatin1Char('\x1f') + event.eventString();
    }
} // namespace

void CoreService::registeredAdded(const QList<EventPtr>& events)
{
    for (const EventPtr& e : events) {
        if (!e)
            continue;
        const QString key = kindKey(*e);
        const int at = m_pendingAddedAt.value(key, -1);
        if (at >= 0) {
            m_pendingAddedAlive[at] = true;
            continue;
        }
        m_pendingAddedAt.insert(key, m_pendingAdded.size());
        m_pendingAdded.append(*e);
        m_pendingAddedAlive.append(true);
    }
    if (!m_registeredFlush.isActive())
        m_registeredFlush.start();
}

void CoreService::registeredRemoved(const QList<EventPtr>& events)
{
    for (const EventPtr& e : events) {
        if (!e)
            continue;
        const QString key = kindKey(*e);
        // Told or not, a front end may have it already: it learns kinds from the events it sees.
        const int at = m_pendingAddedAt.value(key, -1);
        if (at >= 0)
            m_pendingAddedAlive[at] = false;
        if (!m_pendingRemovedKeys.contains(key)) {
            m_pendingRemovedKeys.insert(key);
            m_pendingRemoved.append(*e);
        }
    }
    if (!m_registeredFlush.isActive())
        m_registeredFlush.start();
}

void CoreService::flushRegistered()
{
    QList<Event> added;
    for (int i = 0; i < m_pendingAdded.size(); ++i) {
        if (m_pendingAddedAlive.at(i))
            added.append(m_pendingAdded.at(i));
    }
    const QList<Event> removed = m_pendingRemoved;
    m_pendingRemoved.clear();
    m_pendingRemovedKeys.clear();
    m_pendingAdded.clear();
    m_pendingAddedAlive.clear();
    m_pendingAddedAt.clear();
    if (!hasClients())
        return;
    // Removals first: a kind dropped and seen again since is in both, and is to stay.
    if (!removed.isEmpty())
        broadcastArgs(QStringLiteral("removeRegisteredEvents"), removed);
    if (!added.isEmpty())
        broadcastArgs(QStringLiteral("addRegisterEvents"), added);
}

// The rows of every front end's Log: the most frequent notifications, their records written
// directly (the same bytes packArgs gives) into room kept from one to the next.
template <typename... Args> void CoreService::broadcastRow(const QString& operation, const Args&... args)
{
    // A row reported while this one is being sent (a closed connection's log line) gets a record
    // of its own: receivers of this one may not have read it yet.
    if (m_rowBusy) {
        broadcast(operation, record(args...));
        return;
    }
    m_rowBusy = true;
    if (m_row.capacity() == 0)
        m_row.reserve(256);
    m_row.truncate(0);
    appendRecord(m_row, args...);
    broadcast(operation, m_row);
    m_rowBusy = false;
}

void CoreService::reportEvent(const Event& event)
{
    hub().countRow();
    if (hasClients())
        broadcastRow(QStringLiteral("eventSent"), qint32(event.device()), event.eventString(),
            qint32(event.modifier()), event.payloads());
}

void CoreService::reportLog(
    int level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId)
{
    hub().countRow();
    if (hasClients())
        broadcastRow(QStringLiteral("logSent"), qint32(level), source, message, fileId, nodeId);
}

void CoreService::reportNodeExecuted(const QString& fileId, quint64 nodeId, bool found)
{
    hub().countRow();
    if (hasClients())
        broadcastRow(QStringLiteral("nodeExecuted"), fileId, nodeId, found);
}

void CoreService::onSettingsChanged()
{
    broadcastArgs(QStringLiteral("settings"), withoutComPassword(m_engine.engineSettings().serialize()));
}

void CoreService::handleRequest(
    ClientId client, const QString& requester, const QString& operation, const QByteArray& bytes)
{
    auto malformed = [&operation]() {
        qCDebug(lcEngine) << "CoreService::handleRequest / malformed" << peerText(operation);
    };

    if (operation == QLatin1String("triggerEvent")) {
        QString eventString;
        qint64 device = 0;
        qint32 modifier = 0;
        QStringList payloads;
        if (!unpackArgs(bytes, eventString, device, modifier, payloads))
            return malformed();
        // Device ids are signed 32-bit values widened by the front end.
        if (device < std::numeric_limits<int>::min() || device > std::numeric_limits<int>::max()) {
            qCDebug(lcEngine) << "CoreService::handleRequest / device id out of range" << device;
            return;
        }
        m_engine.triggerEvent(eventString, int(device), payloads, modifier);
    } else if (operation == QLatin1String("log")) {
        qint32 level = 0;
        QString source, message, fileId;
        quint64 nodeId = 0;
        if (!unpackArgs(bytes, level, source, message, fileId, nodeId))
            return malformed();
        const IZandor6::LogLevel clamped = static_cast<IZandor6::LogLevel>(
            qBound(int(IZandor6::Message), int(level), int(IZandor6::Critical)));
        m_engine.log(clamped, source, message, fileId, nodeId);
    } else if (operation == QLatin1String("triggerNode")) {
        QString fileId;
        quint64 nodeId = 0;
        WireEvent wire;
        if (!unpackArgs(bytes, fileId, nodeId, wire))
            return malformed();
        bool found = false;
        m_engine.triggerNode(fileId, nodeId, wire.event, &found);
        if (!found)
            broadcastArgs(QStringLiteral("nodeExecuted"), fileId, nodeId, false);
    } else if (operation == QLatin1String("frontEndTrigger")) {
        QString fileId, session;
        quint64 nodeId = 0;
        WireEvent wire;
        QByteArray payload;
        if (!unpackArgs(bytes, fileId, nodeId, wire, session, payload))
            return malformed();
        m_engine.frontEndTrigger(fileId, nodeId, wire.event, session, payload);
    } else if (operation == QLatin1String("resumeNode")) {
        QString fileId;
        quint64 nodeId = 0;
        WireEvent wire;
        if (!unpackArgs(bytes, fileId, nodeId, wire))
            return malformed();
        if (!m_engine.resumeNode(fileId, nodeId, wire.event))
            qCDebug(lcEngine) << "CoreService::handleRequest / cannot resume at" << peerText(fileId)
                              << nodeId;
    } else if (operation == QLatin1String("announce")) {
        QString host, user;
        if (!unpackArgs(bytes, host, user))
            return malformed();
        const QString session = host + QLatin1Char('|') + user;
        bool known = false;
        for (auto& entry : m_sessions) {
            if (entry.first == client) {
                entry.second = session;
                known = true;
            }
        }
        if (!known && client != 0)
            m_sessions.append(qMakePair(client, session));
        broadcastArgs(QStringLiteral("frontEndAnnounce"), host, user);
    } else if (operation == QLatin1String("settings")) {
        if (!unpackArgs(bytes))
            return malformed();
        answerArgs(client, requester, QStringLiteral("settings"),
            withoutComPassword(m_engine.engineSettings().serialize()));
    } else if (operation == QLatin1String("setSettings")) {
        QVariantMap map;
        if (!unpackArgs(bytes, map))
            return malformed();
        if (map.value(ComPasswordKey).toString().isEmpty())
            map.remove(ComPasswordKey);
        // Storing emits changed(), which broadcasts the new settings to every front end.
        QString refusal;
        QStringList refused;
        const bool taken = m_engine.engineSettings().deserialize(map, &refusal, &refused);
        if (!taken)
            qCDebug(lcEngine, "CoreService::handleRequest / settings not taken");
        // The sender learns why its change, or a value of it, did not happen; the others saw
        // nothing change.
        if (!refusal.isEmpty())
            refused = QStringList { refusal };
        for (const QString& line : qAsConst(refused)) {
            if (client != 0)
                notify(client, QStringLiteral("logSent"),
                    packArgs(
                        qint32(IZandor6::Error), QStringLiteral("Settings"), line, QString(), quint64(0)));
            else
                m_engine.log(IZandor6::Error, QStringLiteral("Settings"), line, QString(), 0);
        }
    } else if (operation == QLatin1String("registeredEvents")) {
        if (!unpackArgs(bytes))
            return malformed();
        answerArgs(client, requester, QStringLiteral("registeredEvents"), m_engine.registeredEvents());
    } else {
        qCDebug(lcEngine) << "CoreService::handleRequest / unknown operation" << peerText(operation);
    }
}

void CoreService::clientConnected(ClientId client)
{
    const IZandor6* host = &m_engine;
    for (const FailureReport::CurrentFault& fault : FailureReport::currentFaults(host))
        notify(client, QStringLiteral("logSent"),
            packArgs(qint32(IZandor6::Error), fault.source, fault.reason, QString(), quint64(0)));
}

void CoreService::clientDisconnected(ClientId client)
{
    for (int i = m_sessions.size() - 1; i >= 0; --i) {
        if (m_sessions.at(i).first == client)
            m_sessions.removeAt(i);
    }
}

int CoreService::sendFrontEndTrigger(
    const QString& fileId, quint64 nodeId, EventPtr event, const QString& session, const QByteArray& payload)
{
    const QByteArray bytes = packArgs(fileId, nodeId, WireEvent { event }, session, payload);
    if (session.isEmpty() || session == QLatin1String("*")) {
        const QList<ClientId> clients = hub().clients();
        if (!clients.isEmpty())
            broadcast(QStringLiteral("frontEndTrigger"), bytes);
        return clients.size();
    }
    int reached = 0;
    for (const auto& entry : qAsConst(m_sessions)) {
        if (entry.second == session) {
            notify(entry.first, QStringLiteral("frontEndTrigger"), bytes);
            ++reached;
        }
    }
    return reached;
}

QStringList CoreService::sessions() const
{
    QStringList result;
    for (const auto& entry : m_sessions) {
        if (!result.contains(entry.second))
            result.append(entry.second);
    }
    return result;
}

} // namespace Nortavex
