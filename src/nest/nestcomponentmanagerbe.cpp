#include "nestcomponentmanagerbe.h"

NestComponentManagerBE::NestComponentManagerBE(quint64 pluginId, QObject* parent)
    : IZandorComponentManager(parent)
    , m_collection(pluginId)
{
    connect(&m_collection, &Nortavex::DeviceCollection::hardwareValueChanged, this,
        &IZandorComponentManager::hardwareValueChanged);
    connect(&m_collection, &Nortavex::DeviceCollection::hardwareStatusChanged, this,
        &IZandorComponentManager::hardwareStatusChanged);
    connect(
        &m_collection, &NestDeviceCollection::createDevices, this, &IZandorComponentManager::createDevices);
    connect(&m_collection, &NestDeviceCollection::deleteDevice, this, &IZandorComponentManager::deleteDevice);
    connect(&m_collection, &NestDeviceCollection::updateConfig, this, &IZandorComponentManager::updateConfig);
    connect(
        &m_collection, &NestDeviceCollection::deviceChanged, this, &IZandorComponentManager::deviceChanged);
    connect(
        &m_collection, &NestDeviceCollection::controlChanged, this, &IZandorComponentManager::controlChanged);
}
