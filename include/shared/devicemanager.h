#pragma once

#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagersyncsignals.h"

#include <QHash>
#include <QList>
#include <QObject>

class PluginManager;

namespace Nortavex
{

// The front end's bridge from the plug-ins' component managers to the back end's device manager.
// While started, what a loaded front-end half asks of its manager (new components, devices and
// controls, deletions, changed objects and configurations) goes to the back end as requests;
// the outcome comes back through the sync signals. Hardware reports are the back end's business
// and are not forwarded.
class DeviceManager : public QObject
{
    Q_OBJECT
public:
    DeviceManager(IDeviceManagerCommands& commands, IDeviceManagerSyncSignals& sync, PluginManager& plugins,
        QObject* parent = nullptr);
    ~DeviceManager() override;

    void start();
    void stop();
    bool isStarted() const { return m_started; }

private:
    void connectDevice(quint64 deviceId);
    void disconnectDevice(quint64 deviceId);

    IDeviceManagerCommands& m_commands;
    IDeviceManagerSyncSignals& m_sync;
    PluginManager& m_plugins;
    bool m_started = false;
    QList<QMetaObject::Connection> m_pluginConnections;
    QHash<quint64, QList<QMetaObject::Connection>> m_deviceConnections;
};

} // namespace Nortavex
