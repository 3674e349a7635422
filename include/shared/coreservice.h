#pragma once

#include "shared/engineservice.h"
#include "shared/event.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QTimer>
#include <QVector>

namespace Nortavex
{

class Engine;

// Back end of "core.": hands events, logs and node runs to the engine, broadcasts what the
// engine reports, keeps the announced session ("host|user") of every front end and routes
// front-end triggers by session, answers and applies settings, and sends a periodic heartbeat.
class CoreService : public EngineService
{
    Q_OBJECT
public:
    struct Defaults {
        int heartbeatMs = 30000;
        // Changes of the registered list are gathered this long and told in one message each way.
        int registeredFlushMs = 100;
    };
    static Defaults& defaults();

    CoreService(Engine& engine, EngineHub& hub, QObject* parent = nullptr);

    void handleRequest(ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override;
    // A front end that logs in reads at once, as log rows, the hardware faults still unresolved:
    // their rows were written before it was there to see them.
    void clientConnected(ClientId client) override;
    void clientDisconnected(ClientId client) override;

    // Sends the trigger to the front ends of `session` ("" and "*" every front end); the number reached.
    int sendFrontEndTrigger(const QString& fileId, quint64 nodeId, EventPtr event, const QString& session,
        const QByteArray& payload);
    // The announced sessions of the connected front ends, in order of first announcement.
    QStringList sessions() const;

    // The engine's running reports, packed only when a front end is there to read them. The
    // engine calls these itself, so that with no front end and no other listener it need not
    // even prepare them.
    void reportEvent(const Event& event);
    void reportLog(
        int level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId);
    void reportNodeExecuted(const QString& fileId, quint64 nodeId, bool found);

private:
    template <typename... Args> void broadcastRow(const QString& operation, const Args&... args);
    void onSettingsChanged();
    void registeredAdded(const QList<EventPtr>& events);
    void registeredRemoved(const QList<EventPtr>& events);
    void flushRegistered();

    Engine& m_engine;
    QList<QPair<ClientId, QString>> m_sessions;
    QTimer m_heartbeat;
    // Changes of the registered list not told yet: kinds taken off, then kinds added (a kind
    // added and taken off again before the next message is told as taken off only).
    QList<Event> m_pendingRemoved;
    QSet<QString> m_pendingRemovedKeys;
    QVector<Event> m_pendingAdded;
    QVector<bool> m_pendingAddedAlive;
    QHash<QString, int> m_pendingAddedAt;
    QTimer m_registeredFlush;
    // The record of the last row sent, its room kept for the next.
    QByteArray m_row;
    bool m_rowBusy = false;
};

} // namespace Nortavex
