#include "shared/devicemanager.h"

#include "shared/pluginmanager.h"
#include "zandor/izandorcomponentmanager.h"

namespace Nortavex
{

DeviceManager::DeviceManager(IDeviceManagerCommands& commands, IDeviceManagerSyncSignals& sync,
    PluginManager& plugins, QObject* parent)
    : QObject(parent)
    , m_commands(commands)
    , m_sync(sync)
    , m_plugins(plugins)
{
}

DeviceManager::~DeviceManager()
{
    stop();
}

void DeviceManager::start()
{
    if (m_started)
        return;
    m_started = true;
    m_pluginConnections << connect(
        &m_plugins, &PluginManager::deviceInitialized, this, [this](quint64 id) { connectDevice(id); });
    m_pluginConnections << connect(
        &m_plugins, &PluginManager::deviceUninitialized, this, [this](quint64 id) { disconnectDevice(id); });
    const auto devices = m_plugins.devices();
    for (const QSharedPointer<IZandorDevice>& device : devices) {
        if (device->initialized())
            connectDevice(device->id());
    }
}

void DeviceManager::stop()
{
    if (!m_started)
        return;
    m_started = false;
    for (const QMetaObject::Connection& connection : qAsConst(m_pluginConnections))
        disconnect(connection);
    m_pluginConnections.clear();
    const auto ids = m_deviceConnections.keys();
    for (quint64 id : ids)
        disconnectDevice(id);
}

void DeviceManager::connectDevice(quint64 deviceId)
{
    QSharedPointer<IZandorDevice> device = m_plugins.device(deviceId, true);
    IZandorComponentManager* manager = device ? device->componentManager() : nullptr;
    if (!manager)
        return;
    disconnectDevice(deviceId);
    IDeviceManagerCommands& commands = m_commands;
    auto& c = m_deviceConnections[deviceId];
    c << connect(manager, &IZandorComponentManager::createComponent, this,
        [&commands, deviceId](ComponentPtr component) {
            if (!component)
                return;
            if (component->pluginId() == 0)
                component->setPluginId(deviceId);
            commands.addComponent(*component)->execute();
        });
    c << connect(manager, &IZandorComponentManager::createDevices, this, [&commands](ComponentPtr carrier) {
        if (!carrier)
            return;
        const auto devices = carrier->findDevices(QString());
        for (const Device* d : devices) {
            Device description(*d);
            description.setId(0);
            description.setComponentId(carrier->id());
            const auto controls = d->controls();
            for (const Control* control : controls)
                new Control(*control, &description);
            commands.addDevice(description)->execute();
        }
    });
    c << connect(manager, &IZandorComponentManager::createDevice, this, [&commands](DevicePtr d) {
        if (d)
            commands.addDevice(*d)->execute();
    });
    c << connect(manager, &IZandorComponentManager::createControl, this, [&commands](ControlPtr control) {
        if (control)
            commands.addControl(*control)->execute();
    });
    c << connect(manager, &IZandorComponentManager::deleteDevice, this,
        [&commands](quint64 id) { commands.deleteDevice(id)->execute(); });
    c << connect(manager, &IZandorComponentManager::deleteControl, this,
        [&commands](quint64 id) { commands.deleteControl(id)->execute(); });
    c << connect(manager, &IZandorComponentManager::componentChanged, this,
        [&commands](ComponentPtr component, QString sender) {
            if (component)
                commands.updateComponent(*component, sender)->execute();
        });
    c << connect(
        manager, &IZandorComponentManager::deviceChanged, this, [&commands](DevicePtr d, QString sender) {
            if (d)
                commands.updateDevice(*d, sender)->execute();
        });
    c << connect(manager, &IZandorComponentManager::controlChanged, this,
        [&commands](ControlPtr control, QString sender) {
            if (control)
                commands.updateControl(*control, sender)->execute();
        });
    c << connect(manager, &IZandorComponentManager::updateConfig, this,
        [&commands](DMObject::Type type, quint64 id, QString config, QString sender) {
            commands.updateConfig(type, id, config, sender)->execute();
        });
}

void DeviceManager::disconnectDevice(quint64 deviceId)
{
    const QList<QMetaObject::Connection> connections = m_deviceConnections.take(deviceId);
    for (const QMetaObject::Connection& connection : connections)
        disconnect(connection);
}

} // namespace Nortavex
