#pragma once

#include "shared/communicationchannel.h"
#include "shared/plugindevice.h"

namespace Nortavex
{

// Front-end end of the "plugin." topic: carries the messages between the two halves of every
// plug-in device unchanged, and asks the back end to enable, disable and list its devices.
class PluginCommunications : public CommunicationChannel
{
    Q_OBJECT
public:
    static QString topicName() { return QStringLiteral("plugin."); }

    explicit PluginCommunications(QObject* parent = nullptr);

    virtual bool requestEnable(quint64 id, quint64 timeout = 1000, quint64 reserved = 0);
    virtual bool requestDisable(quint64 id, quint64 timeout = 1000, quint64 reserved = 0);
    bool enableDeviceRequest(quint64 id, quint64 timeout = 1000) { return requestEnable(id, timeout); }
    bool disableDeviceRequest(quint64 id, quint64 timeout = 1000) { return requestDisable(id, timeout); }
    // Every device the back end knows; answered to this object only.
    bool requestDevices(quint64 timeout = 1000, quint64 reserved = 0);

public slots:
    // A message of this front end's half of a device for the back end's half.
    void outbound(quint64 deviceId, quint64 msgId, QByteArray message);

signals:
    // A message of the back end's half for this front end's half.
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message);
    void deviceEnabled(quint64 id, bool ok);
    void deviceDisabled(quint64 id, bool ok);
    void devices(QList<PluginDevicePtr> devices);
    void actionsReloaded(quint64 deviceId);

protected:
    void handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer) override;
};

} // namespace Nortavex
