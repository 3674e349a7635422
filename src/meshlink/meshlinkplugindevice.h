#pragma once

#include "zandor/izandordevice.h"

#include <QList>

struct lua_State;
class MeshlinkComponentManager;
class ControllerFactory;
class ControllerFactoryBackend;

// The one device (702) of the Z-Wave plug-in. In the back end it registers the Lua library
// "meshlink" and builds the component manager whose collection drives the controllers; in a
// front end it builds the component manager for the editors.
class MeshlinkPluginDevice : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 702;

    explicit MeshlinkPluginDevice(QObject* parent = nullptr);
    ~MeshlinkPluginDevice() override;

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

    // Opens (true) or closes (false) the library "meshlink" in the engine's Lua state.
    void bindLua(lua_State* L, bool open);

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;

private:
    void releaseLuaBinder();

    bool m_initialized = false;
    bool m_started = false;
    int m_luaBinderHandle = 0;
    IZandor6* m_host = nullptr;
    IZandor6* m_luaRegistrar = nullptr; // whom the binder was registered with
    QList<QSharedPointer<IZandorAction>> m_actions;
    ControllerFactory* m_controllerFactory = nullptr;
    ControllerFactoryBackend* m_controllerFactoryBackend = nullptr;
    MeshlinkComponentManager* m_componentManager = nullptr;
};
