#pragma once

#include "zandor/izandordevice.h"

class IZandor6;
class IZandorComponentManager;

// The one device (id 707) of the Nest plug-in. It has no actions, settings page or Lua library; it
// provides the component manager of its host's half.
class NestPluginDevice : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 707;

    explicit NestPluginDevice(bool isBackEnd, QObject* parent = nullptr);
    ~NestPluginDevice() override;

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
    void* queryInterface(const QString& iid, QObject* parent) override;

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;

private:
    bool m_initialized = false;
    bool m_running = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
    IZandorComponentManager* m_manager;
};
