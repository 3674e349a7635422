#pragma once

#include "zandor/iplaineventmatch.h"
#include "zandor/izandordevice.h"

// The one device of the core actions plug-in: owns the action objects. Its events compare by
// plain text equality.
class ZandorActionsDevice : public IZandorDevice, public IPlainEventMatch
{
    Q_OBJECT

public:
    static constexpr quint64 DeviceId = 4;

    explicit ZandorActionsDevice(QObject* parent = nullptr);
    ~ZandorActionsDevice() override;

    QString name() override;
    QString description() override;
    quint64 id() override;
    bool init(IZandor6* host) override;
    bool initialized() override;
    bool matchEvent(quint64 deviceId, const QString& a, const QString& b) override;
    QList<QSharedPointer<IZandorAction>> actions() override;
    void start() override;
    void stop() override;
    void deinit() override;
    bool hasConfig() override;
    QWidget* config(QWidget* parent) override;
    void* queryInterface(const QString& iid, QObject* parent) override;

    IZandor6* host() const { return m_host; }

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;

private:
    bool m_initialized = false;
    bool m_started = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
};
