#pragma once

#include "uirtlinkdevicecollection.h"
#include "zandor/izandorcomponentmanager.h"

class UirtlinkDriver;

// Publishes the transceiver as the device "USB-UIRT" with a control per zone, in every
// component of the plug-in, and keeps its status with the driver's.
class UirtlinkComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    UirtlinkComponentManager(bool isBackEnd, UirtlinkDriver* driver, quint64 pluginId);

    Flags flags(Nortavex::DMObject* object) override;
    Nortavex::DeviceCollection* deviceCollection() override;
    void createNewDevice(Nortavex::Component* component);

public slots:
    void onCheck();
    void onUirtlinkAvailableChanged();

private:
    UirtlinkDriver* m_driver;
    UirtlinkDeviceCollection m_collection;
    bool m_isBackEnd;
};
