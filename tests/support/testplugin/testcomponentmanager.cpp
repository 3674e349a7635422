#include "testcomponentmanager.h"

namespace ZandorTestPlugin
{

TestComponentManager::TestComponentManager(quint64 pluginId, QObject* parent)
    : IZandorComponentManager(parent)
    , m_collection(pluginId)
{
    connect(&m_collection, &Nortavex::DeviceCollection::hardwareValueChanged, this,
        &IZandorComponentManager::hardwareValueChanged, Qt::UniqueConnection);
    connect(&m_collection, &Nortavex::DeviceCollection::hardwareStatusChanged, this,
        &IZandorComponentManager::hardwareStatusChanged, Qt::UniqueConnection);
}

IZandorComponentManager::Flags TestComponentManager::flags(Nortavex::DMObject* object)
{
    Q_UNUSED(object)
    return Flags(DeleteComponent | DeleteDevice | DeleteControl | AddDevice | AddControl);
}

} // namespace ZandorTestPlugin
