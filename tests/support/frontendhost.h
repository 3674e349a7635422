#pragma once

#include <QPointer>
#include <functional>

#include "hostbase.h"

namespace ZandorTest
{

class BackEndHost;

// A front end's side of the test host, answering as the front end's host object does: no Lua,
// binders refused with -1, requests forwarded to the back end through the event loop, its own
// copy of the tree for the found flag, and 2 from every trigger. Log and console lines are
// also recorded here, so that a test sees what the front-end half wrote.
class FrontEndHost : public HostBase
{
    Q_OBJECT
public:
    explicit FrontEndHost(const QString& session, QObject* parent = nullptr);
    ~FrontEndHost() override;

    // Where requests go; without a back end they are refused as by a lost connection.
    void setBackEnd(BackEndHost* backEnd);

    QSharedPointer<Nortavex::Script::ILua> getLua(const QString& owner) override;
    void triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier) override;
    void log(LogLevel level, const QString& source, const QString& message, const QString& fileId,
        quint64 nodeId) override;
    void log(LogLevel level, const QString& source, const QString& message,
        QSharedPointer<Nortavex::BaseNode> node) override;
    void console(const QString& text) override;
    QString parseString(const QString& text) override { return text; }
    int triggerNode(const QString& fileId, quint64 nodeId, bool* found) override;
    int triggerNode(
        const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event, bool* found) override;
    bool isBackEnd() override { return false; }
    int registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority) override;
    void unregisterForLuaEvents(int handle) override;
    int frontEndTrigger(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event,
        const QString& session, const QByteArray& payload) override;
    void registerEvents(const QList<Nortavex::Event>& events) override;
    void unregisterEvents(const QList<Nortavex::Event>& events) override;

    bool enableDevice(quint64 deviceId, bool enable) override;
    bool resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event) override;

public slots:
    // The back end asks this front end to run a command's front-end part.
    void onFrontEndTrigger(QString fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event,
        QString session, QByteArray payload);

private:
    // Queues the call to the back end; false when there is none.
    bool forward(std::function<void(BackEndHost*)> request);

    QPointer<BackEndHost> m_backEnd;
};

} // namespace ZandorTest
