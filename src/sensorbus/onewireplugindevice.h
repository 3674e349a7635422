#pragma once

#include "onewire/onewire.h"
#include "shared/failurereport.h"
#include "zandor/izandordevice.h"

#include <map>
#include <memory>

struct lua_State;

// The one device (id 703) of the 1-Wire plug-in: in the back end it adds the Lua library
// "onewire" to the engine's Lua state.
class OneWirePluginDevice : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 703;

    explicit OneWirePluginDevice(QObject* parent = nullptr);
    ~OneWirePluginDevice() override;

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

    static void bindLua(lua_State* L, bool open);

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;

private:
    // An acquired adapter's line lost or back: one row per change, the fault kept for front ends
    // that log in later while it lasts.
    static void lineChanged(const QString& portName, OneWire::LineChange change, const QString& why);
    void stopReporting();

    std::map<QString, std::unique_ptr<Nortavex::FailureReport>> m_lines;
    bool m_initialized = false;
    bool m_running = false;
    IZandor6* m_host = nullptr;
    IZandor6* m_registrar = nullptr; // whom the Lua binder was registered with
    int m_luaHandle = -1;
};
