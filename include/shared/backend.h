#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLockFile;

namespace Nortavex
{

class BackendAnnouncer;
class Engine;
class EngineHub;
class EngineServer;
class Settings;

// The back end: the engine with its node tree, device manager, Lua state and plug-ins, the
// server front ends connect to, and the discovery announcer. Everything lives on the thread
// that created it (the engine thread). Only one back end runs per user session.
class Backend : public QObject
{
    Q_OBJECT
public:
    // Throws std::runtime_error while another back end of this user runs (a lock file in the
    // user's runtime directory).
    explicit Backend(Settings& settings, QObject* parent = nullptr);
    ~Backend() override;

    // Starts the engine, listens and announces; the listening port, 0 on failure.
    quint16 init();
    quint16 port() const;

    Engine* engine() const { return m_engine; }
    EngineHub* hub() const { return m_hub; }
    EngineServer* server() const { return m_server; }
    // Stable for this host and user, so that a remembered choice finds the back end again.
    QString id() const { return m_id; }

    static QString lockFilePath(const QString& userName);

public slots:
    // Ends the engine and the server, then makes the owning thread's event loop return.
    void quit();

private:
    void shutdown();
    void applyListenAddress();
    void applyServerLimits();
    bool loopbackOnly() const;

    Settings& m_settings;
    std::unique_ptr<QLockFile> m_lock;
    QString m_id;
    EngineHub* m_hub = nullptr;
    Engine* m_engine = nullptr;
    EngineServer* m_server = nullptr;
    BackendAnnouncer* m_announcer = nullptr;
    bool m_loopbackOnly = true;
    bool m_shutDown = false;
};

} // namespace Nortavex
