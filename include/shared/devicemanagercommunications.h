#pragma once

#include "shared/idevicemanagersyncsignals.h"

namespace Nortavex
{

// Front-end end of the "dm." notifications: turns the back end's device-manager news into the
// sync signals. It sends nothing itself; outgoing exists so that it wires like every channel.
class DeviceManagerCommunications : public IDeviceManagerSyncSignals
{
    Q_OBJECT
public:
    explicit DeviceManagerCommunications(QObject* parent = nullptr);
    ~DeviceManagerCommunications() override;

public slots:
    void incoming(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);

signals:
    void outgoing(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);
};

} // namespace Nortavex
