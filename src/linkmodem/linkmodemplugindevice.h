#pragma once

#include "zandor/izandordevice.h"

#include <QPointer>

class InsteonComponentManager;
class InsteonFrontendComponentManager;

// The plug-in's one device: builds the back end's or a front end's device-manager binding and
// carries the modem messages and the serial port list between the halves.
class LinkmodemPluginDevice : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 70;
    static constexpr quint64 MsgPlm = 4;
    static constexpr quint64 MsgPortListRequest = 5;
    static constexpr quint64 MsgPortList = 6;

    LinkmodemPluginDevice();
    ~LinkmodemPluginDevice() override;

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
    void transmitPLMMessage(quint64 componentId, QByteArray message);

private:
    bool m_initialized = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
    QPointer<InsteonComponentManager> m_backEnd;
    QPointer<InsteonFrontendComponentManager> m_frontEnd;
};
