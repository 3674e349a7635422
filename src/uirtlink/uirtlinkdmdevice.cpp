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
    const Status now = m_driver->isAvailable() ? OK : m_driver->isFailing() ? ERROR : status();
    if (now != status()) {
        setStatus(now);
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
