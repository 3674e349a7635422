#pragma once

#include "phonegate.h"
#include "zandor/izandordevice.h"

class IZandor6;

// The one device (id 125) of the telephony plug-in. The back-end half stores the credentials, reads
// the account's phone numbers and sends; a front end mirrors both over messages 1-5 and shows the
// settings page.
class PhonegateDevice : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 125;

    explicit PhonegateDevice(QObject* parent = nullptr);
    ~PhonegateDevice() override;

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

    Phonegate* client() { return &m_client; }
    // "Phonegate": the device's client.
    void* queryInterface(const QString& iid, QObject* parent) override;

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;
    void settingsUpdated();
    void sendPhoneNumbers();
    void receivePhoneNumbers(QByteArray ba);

private:
    bool m_initialized = false;
    bool m_started = false;
    int m_luaHandle = -1;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
    Phonegate m_client;
};
