#include "iddevice.h"

using namespace Nortavex;

IDDevice::IDDevice(const Device& description, QObject* parent)
    : Device(description, parent)
{
}

void IDDevice::start()
{
    Device::start();
    if (status() != OK) {
        setStatus(OK);
        emit hardwareStatusChanged(id(), OK);
    }
}

void IDDevice::stop()
{
    Device::stop();
    if (status() != UNKNOWN) {
        setStatus(UNKNOWN);
        emit hardwareStatusChanged(id(), UNKNOWN);
    }
}
