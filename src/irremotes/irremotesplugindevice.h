#pragma once

#include "idcomponentmanager.h"
#include "zandor/izandordevice.h"

class IZandor6Private;

// The user-defined IR remotes: no hardware of their own, every send goes through the host's
// device manager to the output control a button names.
class IRRemotesPluginDevice : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 130;

    IRRemotesPluginDevice();
    ~IRRemotesPluginDevice() override;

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

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;

private:
    void releasePrivateHost();

    bool m_initialized = false;
    bool m_running = false;
    IZandor6* m_host = nullptr;
    IZandor6Private* m_privateHost = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
    IDComponentManager m_componentManager;
};
