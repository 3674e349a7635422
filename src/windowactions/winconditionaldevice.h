#pragma once

#include "zandor/izandordevice.h"

// Device 193, "Window Conditionals": the window condition, tested here or by the front end of the
// target's session.
class WinConditionalDevice : public IZandorDevice
{
    Q_OBJECT

public:
    static constexpr quint64 DeviceId = 193;

    explicit WinConditionalDevice(QObject* parent = nullptr);
    ~WinConditionalDevice() override;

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
    bool m_running = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
};
