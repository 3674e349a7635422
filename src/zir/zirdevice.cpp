#include "zirdevice.h"

namespace Nortavex
{

ZIRDevice::ZIRDevice(const Device& description, QObject* parent)
    : Device(description, parent)
{
}

void ZIRDevice::changeStatus(Status status)
{
    setStatus(status);
    emit hardwareStatusChanged(id(), status);
}

void ZIRDevice::arrived()
{
    if (m_present)
        return;
    m_present = true;
    if (isRunning() && status() != OK)
        changeStatus(OK);
}

void ZIRDevice::removed()
{
    if (!m_present)
        return;
    m_present = false;
    // A running device without its transceiver is in error until the transceiver is back.
    const Status now = isRunning() ? ERROR : UNKNOWN;
    if (status() != now)
        changeStatus(now);
}

void ZIRDevice::start()
{
    Device::start();
    const Status now = m_present ? OK : ERROR;
    if (status() != now)
        changeStatus(now);
}

void ZIRDevice::stop()
{
    Device::stop();
    if (status() != UNKNOWN)
        changeStatus(UNKNOWN);
}

} // namespace Nortavex
