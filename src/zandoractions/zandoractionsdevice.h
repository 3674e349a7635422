#pragma once

#include "networklibrary.h"
#include "zandor/iplaineventmatch.h"
#include "zandor/izandordevice.h"

namespace Nortavex
{
class HTTPHandler;
}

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
    Nortavex::HTTPHandler* httpHandler() const { return m_httpHandler; }

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;

private:
    void bindNetwork(lua_State* L, bool opened);
    // Drops the library network: the registration, the session and the global.
    void unbindNetwork();

    bool m_initialized = false;
    bool m_started = false;
    IZandor6* m_host = nullptr;
    Nortavex::HTTPHandler* m_httpHandler;
    QList<QSharedPointer<IZandorAction>> m_actions;
    int m_luaHandle = -1;
    Nortavex::NetworkSessionPtr m_network;
};
