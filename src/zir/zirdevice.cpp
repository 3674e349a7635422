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
    if (status() != UNKNOWN)
        changeStatus(UNKNOWN);
}

void ZIRDevice::start()
{
    Device::start();
    if (m_present && status() != OK)
        changeStatus(OK);
}

void ZIRDevice::stop()
{
    Device::stop();
    if (status() != UNKNOWN)
        changeStatus(UNKNOWN);
}

} // namespace Nortavex
