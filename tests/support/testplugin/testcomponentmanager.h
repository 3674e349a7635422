#pragma once

#include "shared/devicecollection.h"
#include "zandor/izandorcomponentmanager.h"

namespace ZandorTestPlugin
{

// The device's bridge to the device manager over a plain collection whose hardware reports it
// relays to the host.
class TestComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    explicit TestComponentManager(quint64 pluginId, QObject* parent = nullptr);

    Flags flags(Nortavex::DMObject* object) override;
    Nortavex::DeviceCollection* deviceCollection() override { return &m_collection; }

private:
    Nortavex::DeviceCollection m_collection;
};

} // namespace ZandorTestPlugin
