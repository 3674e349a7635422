#pragma once

#include "zandor/izandordevice.h"

// Device 3, "Command Capture": publishes the captured-message send action and the six targeted
// mouse clicks. It keeps no hardware and no settings and never uses the plug-in channel.
class EventCapture : public IZandorDevice
{
    Q_OBJECT

public:
    static constexpr quint64 DeviceId = 3;

    explicit EventCapture(QObject* parent = nullptr);
    ~EventCapture() override;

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

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;

private:
    bool m_initialized = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
};
