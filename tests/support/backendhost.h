#pragma once

#include "hostbase.h"
#include "script/luahost.h"
#include "shared/event.h"

namespace ZandorTest
{

// The engine's side of the test host: a real Lua state (zan._core, binder registry, recursive
// lock), an event recorder, a synchronous node runner and routing of front-end triggers by
// user session. Events and front-end triggers are delivered through the event loop.
class BackEndHost : public HostBase
{
    Q_OBJECT
public:
    // Nested runs of triggerNode deeper than this are refused with an error log.
    static constexpr int MaxRunDepth = 64;

    explicit BackEndHost(QObject* parent = nullptr);
    ~BackEndHost() override;

    Nortavex::Script::LuaHost& lua() { return m_lua; }
    // Events raised so far, in arrival order.
    QList<Nortavex::Event> events() const;
    QList<Nortavex::Event> registeredEvents() const { return m_registeredEvents; }

    QSharedPointer<Nortavex::Script::ILua> getLua(const QString& owner) override;
    void triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier) override;
    void log(LogLevel level, const QString& source, const QString& message, const QString& fileId,
        quint64 nodeId) override;
    void log(LogLevel level, const QString& source, const QString& message,
        QSharedPointer<Nortavex::BaseNode> node) override;
    void console(const QString& text) override;
    QString parseString(const QString& text) override;
    int triggerNode(const QString& fileId, quint64 nodeId, bool* found) override;
    int triggerNode(
        const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event, bool* found) override;
    bool isBackEnd() override { return true; }
    int registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority) override;
    void unregisterForLuaEvents(int handle) override;
    int frontEndTrigger(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event,
        const QString& session, const QByteArray& payload) override;
    void registerEvents(const QList<Nortavex::Event>& events) override;
    void unregisterEvents(const QList<Nortavex::Event>& events) override;

    bool enableDevice(quint64 deviceId, bool enable) override;
    bool resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event) override;

signals:
    void eventTriggered(Nortavex::Event event);
    // A command or macro ran (result: an IZandorAction::Return value).
    void nodeExecuted(QString fileId, quint64 nodeId, int result);
    // For the front ends of `session` ("" and "*": every front end).
    void frontEndTriggerSent(QString fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event,
        QString session, QByteArray payload);
    void deviceEnabled(quint64 deviceId, bool ok);
    void deviceDisabled(quint64 deviceId, bool ok);

private:
    int runNode(Nortavex::BaseNodePtr node, QSharedPointer<Nortavex::Event> event);
    int runList(const QList<Nortavex::BaseNodePtr>& nodes, QSharedPointer<Nortavex::Event> event);

    Nortavex::Script::LuaHost m_lua;
    QList<Nortavex::Event> m_events;
    QList<Nortavex::Event> m_registeredEvents;
    int m_depth = 0;
};

} // namespace ZandorTest
