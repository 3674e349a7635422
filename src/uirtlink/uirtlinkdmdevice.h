#pragma once

#include "shared/device.h"

class UirtlinkDriver;

// The "USB-UIRT" device of a component: present while the driver has the transceiver open.
class UirtlinkDMDevice : public Nortavex::Device
{
    Q_OBJECT
public:
    UirtlinkDMDevice(UirtlinkDriver* driver, const Nortavex::Device& description, QObject* parent = nullptr);

public slots:
    void start() override;
    void stop() override;

private:
    UirtlinkDriver* m_driver;
};
