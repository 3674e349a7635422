#pragma once

#include "insteondevicecollection.h"
#include "zandor/izandorcomponentmanager.h"

class IZandor6;

// The back end's device-manager binding of the Insteon modems.
class InsteonComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    InsteonComponentManager(quint64 pluginId, QObject* parent = nullptr);
    ~InsteonComponentManager() override;

    void setHost(IZandor6* host);
    void processMessage(quint64 componentId, const QByteArray& message);

    Flags flags(Nortavex::DMObject* object) override;
    Nortavex::DeviceCollection* deviceCollection() override { return &m_collection; }

signals:
    void transmitPlmMessage(quint64 id, QByteArray plmMessage);

private:
    InsteonDeviceCollection m_collection;
};
