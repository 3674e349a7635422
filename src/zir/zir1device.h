#pragma once

#include "izirmanager.h"
#include "zandor/izandordevice.h"
#include "zir1componentmanager.h"

#include <QSharedPointer>

class ZIR1ActionSend;
class ZIRActionSetKeyboard;
class ZIRStopSendAction;
struct lua_State;

// The ZIR transceivers in the engine. The back-end half owns the started hardware manager,
// raises events, publishes Lua "zir" and relays the proxy channel; a front-end half links to
// it (messages 3 and 4) and then works through a proxy manager (message 5).
class ZIR1Device : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 123;
    enum Message : quint64 { HostNameRequest = 3, HostNameReply = 4, ProxyMessage = 5 };

    explicit ZIR1Device(IZandor6* host);
    ~ZIR1Device() override;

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
    bool hasCCFLearner() override;
    Nortavex::ICCFLearner* getCCFLearner(QWidget* parent) override;

    QSharedPointer<Nortavex::IZIRManager> ownManager() const { return m_ownManager; }
    IZandor6* host() const { return m_host; }
    QSharedPointer<Nortavex::IZIRManager> localManager() const { return m_localManager; }
    QSharedPointer<Nortavex::IZIRManager> remoteManager() const { return m_remoteManager; }

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;
    void outboundProxy(QByteArray message);
    void irHash(QString serial, QString hash);
    void zir1Arrived(QString serial, uchar revision);
    void zir1Removed(QString serial);
    void zir4Arrived(QString serial, uchar revision);
    void zir4Removed(QString serial);
    void onButton(QString serial, uchar button, uchar status);

signals:
    void inboundProxy(QByteArray message);

private:
    void linkToBackEnd(const QString& backEndHost);
    void bindLua(lua_State* L, bool open);
    bool canRaise(bool backEndOnly) const;

    QSharedPointer<Nortavex::IZIRManager> m_ownManager;
    QSharedPointer<Nortavex::IZIRManager> m_localManager;
    QSharedPointer<Nortavex::IZIRManager> m_remoteManager;
    bool m_initialized = false;
    bool m_started = false;
    quint64 m_deviceId = DeviceId;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
    ZIR1ComponentManager m_componentManager;
    ZIR1ActionSend* m_sendZir1Action = nullptr;
    ZIR1ActionSend* m_sendZir4Action = nullptr;
    ZIRStopSendAction* m_stopSendAction = nullptr;
    ZIRActionSetKeyboard* m_keyboardAction = nullptr;
};
