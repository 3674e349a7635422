#include "insteoncontrol.h"

#include "insteondevicecollection.h"
#include "insteondmdevice.h"
#include "insteonintelligence.h"
#include "linkmodemlogging.h"
#include "plm.h"

namespace
{
// The command as the user knows it: which control of which device, and the value asked for.
QString commandText(const Nortavex::Device& device, const Nortavex::Control& control, const QString& value)
{
    // The profiles' names often carry the address already.
    QString deviceName = device.name();
    if (deviceName.isEmpty())
        deviceName = device.internalId();
    else if (!deviceName.contains(device.internalId()))
        deviceName = QStringLiteral("%1 (%2)").arg(deviceName, device.internalId());
    const QString controlName = control.name().isEmpty() ? control.internalId() : control.name();
    return PLM::tr("setting %1 of %2 to %3").arg(controlName, deviceName, value);
}
} // namespace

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
    const QString command = commandText(*device, *this, value);
    // A modem that is away is tried at once for the command; what still keeps it from the modem
    // is said once, with the modem's reason, before any profile turns it into messages.
    m_plm->reachNow();
    const QString modemFault = m_plm->modemFault();
    if (!modemFault.isEmpty()) {
        m_plm->commandFailed(command, modemFault);
        return;
    }
    if (device->internalId() == QLatin1String("ALLLINK")) {
        const QStringList parts = internalId().split(QLatin1Char('-'), Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() != 3) {
            qCDebug(lcLinkmodem) << "InsteonControl::requestValueChange / could not parse internalId "
                                 << internalId();
            return;
        }
        const quint8 group = quint8(parts.at(1).toInt() & 0xFF);
        const quint8 command1 = quint8(parts.at(2).toInt() & 0xFF);
        const QString fault = m_plm->modemFault();
        if (!fault.isEmpty()) {
            m_plm->commandFailed(command, fault);
            return;
        }
        m_plm->allLink(command1, group, nullptr);
        return;
    }
    InsteonAddress address;
    address.fromString(device->internalId());
    InsteonDevicePtr insteonDevice = m_plm->knownDevice(address);
    if (!insteonDevice) {
        qCDebug(lcLinkmodem) << "InsteonControl::requestValueChange / could not find InsteonDevicePtr";
        // Before the modem's link table is read (a modem missing since the start) no device is
        // known; that is the modem's fault, not the device's.
        QString reason = m_plm->modemFault();
        if (reason.isEmpty())
            reason = PLM::tr("device %1 is not in the link table of the modem on %2")
                         .arg(device->internalId(), m_plm->portname());
        m_plm->commandFailed(command, reason);
        return;
    }
    // Without its identity no profile knows how to send the value: said, not dropped unseen.
    if (insteonDevice->deviceCat() == 0) {
        m_plm->commandFailed(command,
            PLM::tr("device %1 has not identified itself yet (its category is not known)")
                .arg(device->internalId()));
        return;
    }
    if (InsteonIntelligence* intelligence = m_plm->intelligence()) {
        // What the profile sends for this request fails, if it does, under the request's name.
        PLM::CommandScope scope(m_plm, command);
        intelligence->setValue(insteonDevice, device, this, m_plm, value, sender);
    }
}
