#pragma once

#include "nestdevicecollection.h"
#include "zandor/izandorcomponentmanager.h"

// The back end's component manager: its collection builds the Nest components, and everything the
// collection reports reaches the host through the manager's signals.
class NestComponentManagerBE : public IZandorComponentManager
{
    Q_OBJECT
public:
    explicit NestComponentManagerBE(quint64 pluginId, QObject* parent = nullptr);

    Nortavex::DeviceCollection* deviceCollection() override { return &m_collection; }

private:
    NestDeviceCollection m_collection;
};
