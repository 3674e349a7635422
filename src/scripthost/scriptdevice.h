#pragma once

#include "script/luaapi.h"
#include "zandor/izandordevice.h"

#include <QList>
#include <QSharedPointer>

class BackEndComponentManager;
class IZandorAction;

// The back-end half of a script plug-in: a Lua module in the engine's Lua state makes the
// device's Lua object, which supplies the actions and receives start, stop and messages.
class ScriptDevice : public IZandorDevice
{
    Q_OBJECT
    Q_PROPERTY(quint64 id READ id)

public:
    ScriptDevice(IZandor6* host, const QString& moduleName, const QString& name, const QString& description,
        quint64 id, bool withComponentManager);
    ~ScriptDevice() override;

    QString name() override;
    QString description() override;
    quint64 id() override;
    bool init(IZandor6* host) override;
    bool initialized() override;
    Q_CLASSINFO("com.nortavex.IPlainEventMatch/6.0", "true")
    bool matchEvent(quint64 deviceId, const QString& a, const QString& b) override;
    QList<QSharedPointer<IZandorAction>> actions() override;
    IZandorComponentManager* componentManager() override;
    void start() override;
    void stop() override;
    void deinit() override;
    bool hasConfig() override;
    QWidget* config(QWidget* parent) override;

    IZandor6* host() const { return m_host; }

public slots:
    void inbound(quint64 id, quint64 msgId, QByteArray message) override;
    void sendOutbound(qulonglong id, qulonglong msgId, QString message);

private:
    bool selfCall(lua_State* L, const char* method, int nargs, int nresults);
    void scriptInit(lua_State* L);
    void scriptDeinit(lua_State* L);
    void scriptStart(lua_State* L);
    void scriptStop(lua_State* L);
    void luaEvent(lua_State* L, bool opened);
    void pushContext(lua_State* L);

    static int contextSendOutbound(lua_State* L);
    static int contextSaveSettings(lua_State* L);
    static int contextLoadSettings(lua_State* L);

    bool m_initialized = false;
    bool m_startRequested = false;
    bool m_started = false;
    bool m_luaReady = false;
    int m_registration = 0;
    IZandor6* m_host;
    QList<QSharedPointer<IZandorAction>> m_actions;
    int m_objectRef = LUA_NOREF;
    QString m_name;
    QString m_description;
    quint64 m_id;
    BackEndComponentManager* m_componentManager = nullptr;
    QString m_moduleName;
    bool m_registering = false;
};
