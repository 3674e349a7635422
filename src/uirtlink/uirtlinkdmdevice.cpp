#include "uirtlinkdmdevice.h"

#include "uirtlinkdriver.h"

#include "uirtlinklogging.h"
#include <QDebug>

using namespace Nortavex;

UirtlinkDMDevice::UirtlinkDMDevice(UirtlinkDriver* driver, const Device& description, QObject* parent)
    : Device(description, parent)
    , m_driver(driver)
{
}

void UirtlinkDMDevice::start()
{
    qCDebug(lcUirtlink) << "UirtlinkDMDevice::start / start called on id " << id() << m_driver->isAvailable()
                        << status();
    Device::start();
    if (m_driver->isAvailable() && status() != OK) {
        setStatus(OK);
        qCDebug(lcUirtlink) << "Emiting status request";
        emit hardwareStatusChanged(id(), status());
    }
}

void UirtlinkDMDevice::stop()
{
    Device::stop();
    if (status() != UNKNOWN) {
        setStatus(UNKNOWN);
        emit hardwareStatusChanged(id(), UNKNOWN);
    }
}
