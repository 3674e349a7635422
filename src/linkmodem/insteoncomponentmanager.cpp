#include "insteoncomponentmanager.h"

#include "insteoncomponent.h"
#include "linkmodemlogging.h"

InsteonComponentManager::InsteonComponentManager(quint64 pluginId, QObject* parent)
    : IZandorComponentManager(parent)
    , m_collection(pluginId)
{
    connect(&m_collection, &InsteonDeviceCollection::hardwareValueChanged, this,
        &InsteonComponentManager::hardwareValueChanged);
    connect(&m_collection, &InsteonDeviceCollection::hardwareStatusChanged, this,
        &InsteonComponentManager::hardwareStatusChanged);
    connect(&m_collection, &InsteonDeviceCollection::transmitPlmMessage, this,
        &InsteonComponentManager::transmitPlmMessage);
    connect(&m_collection, &InsteonDeviceCollection::createDevices, this,
        &InsteonComponentManager::createDevices);
    connect(
        &m_collection, &InsteonDeviceCollection::deleteDevice, this, &InsteonComponentManager::deleteDevice);
    connect(
        &m_collection, &InsteonDeviceCollection::updateConfig, this, &InsteonComponentManager::updateConfig);
}

InsteonComponentManager::~InsteonComponentManager()
{
    m_collection.setHost(nullptr);
}

void InsteonComponentManager::setHost(IZandor6* host)
{
    m_collection.setHost(host);
}

IZandorComponentManager::Flags InsteonComponentManager::flags(Nortavex::DMObject* object)
{
    Q_UNUSED(object)
    return Flags(0x48);
}

void InsteonComponentManager::processMessage(quint64 componentId, const QByteArray& message)
{
    Nortavex::Component* component = m_collection.findComponent(componentId);
    if (!component) {
        qCDebug(lcLinkmodem) << "InsteonComponentManager::processMessage / could not find component with id "
                             << componentId;
        return;
    }
    auto* insteon = qobject_cast<InsteonComponent*>(component);
    if (!insteon) {
        qCDebug(lcLinkmodem) << "InsteonComponentManager::processMessage / could not cast component with id "
                             << componentId;
        return;
    }
    insteon->plm()->receivePlmMessage(message);
}
