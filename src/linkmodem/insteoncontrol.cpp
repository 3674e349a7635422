#include "insteoncontrol.h"

#include "insteondevicecollection.h"
#include "insteondmdevice.h"
#include "insteonintelligence.h"
#include "linkmodemlogging.h"
#include "plm.h"

InsteonControl::InsteonControl(PLM* plm, const Nortavex::Control& description, QObject* parent)
    : Nortavex::Control(description, parent)
    , m_plm(plm)
{
}

void InsteonControl::setAndPropagateValue(QString value, QString sender)
{
    if (this->value() == value)
        return;
    setValue(value);
    emit hardwareValueChanged(id(), value, sender);
}

void InsteonControl::requestValueChange(QString value, QString sender)
{
    auto* device = qobject_cast<InsteonDMDevice*>(parent());
    if (!device) {
        qCDebug(lcLinkmodem) << "InsteonControl::requestValueChange / parent not an insteondmdevice.";
        return;
    }
    if (!m_plm)
        return;
    if (device->internalId() == QLatin1String("ALLLINK")) {
        const QStringList parts = internalId().split(QLatin1Char('-'), Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() != 3) {
            qCDebug(lcLinkmodem) << "InsteonControl::requestValueChange / could not parse internalId "
                                 << internalId();
            return;
        }
        const quint8 group = quint8(parts.at(1).toInt() & 0xFF);
        const quint8 command = quint8(parts.at(2).toInt() & 0xFF);
        m_plm->allLink(command, group, nullptr);
        return;
    }
    InsteonAddress address;
    address.fromString(device->internalId());
    InsteonDevicePtr insteonDevice = m_plm->device(address);
    if (!insteonDevice) {
        qCDebug(lcLinkmodem) << "InsteonControl::requestValueChange / could not find InsteonDevicePtr";
        return;
    }
    if (InsteonIntelligence* intelligence = m_plm->intelligence())
        intelligence->setValue(insteonDevice, device, this, m_plm, value, sender);
}
