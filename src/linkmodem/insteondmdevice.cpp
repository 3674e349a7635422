#include "insteondmdevice.h"

#include "insteonintelligence.h"
#include "plm.h"
#include "shared/control.h"

InsteonDMDevice::InsteonDMDevice(PLM* plm, const Nortavex::Device& description, QObject* parent)
    : Nortavex::Device(description, parent)
    , m_plm(plm)
{
}

void InsteonDMDevice::start()
{
    if (isRunning())
        return;
    Nortavex::Device::start();
    if (internalId() == QLatin1String("ALLLINK")) {
        setHardwareStatus(Nortavex::Device::Status(1));
        return;
    }
    if (!m_plm)
        return;
    InsteonAddress address;
    address.fromString(internalId());
    InsteonDevicePtr device = m_plm->device(address);
    // While the modem is away nothing reaches the device; a device brought up has answered.
    if (m_plm->isModemFaultTold()) {
        setHardwareStatus(Nortavex::Device::ERROR);
        return;
    }
    if (device && device->isInitialized()) {
        setHardwareStatus(Nortavex::Device::OK);
        if (m_plm->intelligence())
            m_plm->intelligence()->poll(device, this, m_plm);
    }
}

void InsteonDMDevice::stop()
{
    Nortavex::Device::stop();
    setHardwareStatus(Nortavex::Device::Status(0));
}

quint64 InsteonDMDevice::controlId(const QString& internalId) const
{
    const QList<Nortavex::Control*> controls = findChildren<Nortavex::Control*>();
    for (Nortavex::Control* control : controls) {
        if (control->internalId() == internalId)
            return control->id();
    }
    return 0;
}
