#pragma once

#include "zandor/izandordevice.h"

struct lua_State;

// Device 1, "Window Actions": the generic window actions, the wait, shell execute and the Lua
// library win.
class WinActionDevice : public IZandorDevice
{
    Q_OBJECT

public:
    static constexpr quint64 DeviceId = 1;
    static constexpr quint64 SetLuaGlobal = 0xffffffffu;

    explicit WinActionDevice(QObject* parent = nullptr);
    ~WinActionDevice() override;

    QString name() override;
    QString description() override;
    quint64 id() override;
    bool init(IZandor6* host) override;
    bool initialized() override;
    Q_CLASSINFO("com.nortavex.IPlainEventMatch/6.0", "true")
    bool matchEvent(quint64 deviceId, const QString& a, const QString& b) override;
    QList<QSharedPointer<IZandorAction>> actions() override;
    void start() override;
    void stop() override;
    void deinit() override;
    bool hasConfig() override;
    QWidget* config(QWidget* parent) override;

    // Stores text as the Lua global name of the host's state; false without a state.
    static bool setLuaGlobal(IZandor6* host, const QString& name, const QString& value, const QString& owner);

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;
    void onActionOutbound(quint64 msgId, QByteArray message);

private:
    void luaEvent(lua_State* L, bool open);

    bool m_initialized = false;
    bool m_running = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
    int m_luaBinderHandle = 0;
};
