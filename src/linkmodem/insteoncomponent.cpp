#include "insteoncomponent.h"

#include "insteoncontrol.h"
#include "insteondmdevice.h"
#include "insteonintelligence.h"
#include "linkmodemlogging.h"
#include "shared/control.h"
#include "zandor/izandor6.h"

namespace
{
QByteArray decodeState(const QString& config)
{
    return QByteArray::fromBase64(config.toUtf8());
}
} // namespace

InsteonComponent::InsteonComponent(IZandor6* host, InsteonIntelligence* intelligence,
    const Nortavex::Component& description, QObject* parent)
    : Nortavex::Component(description, parent)
    , m_intelligence(intelligence)
    , m_plm(host, intelligence, decodeState(description.config()), description.id())
{
    connect(&m_plm, &PLM::transmitPlmMessage, this, &InsteonComponent::transmitPlmMessage);
    connect(&m_plm, &PLM::initialized, this, &InsteonComponent::insteonInitialized);
    connect(&m_plm, &PLM::nodeInitialized, this, &InsteonComponent::nodeInitialized);
    connect(&m_plm, &PLM::nodeFailed, this, &InsteonComponent::nodeFailed);
    // A device that stops answering shows in error until it answers again.
    connect(&m_plm, &PLM::nodeAnsweringChanged, this, [this](InsteonDevicePtr device, bool answering) {
        if (!device)
            return;
        const QList<Nortavex::Device*> found = findDevices(device->addressText());
        for (Nortavex::Device* dmDevice : found)
            dmDevice->setHardwareStatus(answering ? Nortavex::Device::OK : Nortavex::Device::ERROR);
    });
    connect(&m_plm, &PLM::sceneMemberChanged, this, [this](InsteonDevicePtr device) {
        if (!device || !m_intelligence)
            return;
        const QList<Nortavex::Device*> found = findDevices(device->addressText());
        for (Nortavex::Device* dmDevice : found) {
            if (dmDevice->isRunning())
                m_intelligence->poll(device, qobject_cast<InsteonDMDevice*>(dmDevice), &m_plm);
        }
    });
    connect(&m_plm, &PLM::setControlValueSignal, this, &InsteonComponent::setControlValue);
    connect(&m_plm, &PLM::setDeviceStatusSignal, this, &InsteonComponent::setDeviceStatus);
    connect(&m_plm, &PLM::saveState, this, &InsteonComponent::saveState);
    connect(&m_plm, &PLM::commandReceived, this, &InsteonComponent::onCommandReceived);
    connect(&m_plm, &PLM::hardwareErrorChanged, this,
        [this](bool error, const QString&) { onHardwareErrorChanged(error); });
}

void InsteonComponent::start()
{
    if (isRunning())
        return;
    Nortavex::Component::start();
    // The user's devices are kept by the controller until there is evidence that one is gone.
    QList<InsteonAddress> known;
    const QList<Nortavex::Device*> devices = findChildren<Nortavex::Device*>();
    for (Nortavex::Device* device : devices) {
        InsteonAddress address;
        if (address.fromString(device->internalId()))
            known.append(address);
    }
    m_plm.keepKnown(known);
    m_plm.setPortname(internalId());
    m_plm.init();
}

void InsteonComponent::stop()
{
    if (!isRunning())
        return;
    m_plm.stop();
    Nortavex::Component::stop();
}

void InsteonComponent::saveState(QByteArray data)
{
    emit updateConfig(
        Nortavex::DMObject::COMPONENT, id(), QString::fromUtf8(data.toBase64()), QStringLiteral("hardware"));
}

void InsteonComponent::insteonInitialized(bool success)
{
    if (!success)
        return;
    // The controller keeps every device until there is evidence that it is gone (its records
    // deleted, an unlink, the user's word): a device it no longer has is deleted here.
    QList<Nortavex::Device*> left = findChildren<Nortavex::Device*>();
    const QList<InsteonDevicePtr> known = m_plm.devices() + m_plm.savedDevices();
    for (const InsteonDevicePtr& device : known) {
        const QList<Nortavex::Device*> found = findDevices(device->addressText());
        for (Nortavex::Device* dmDevice : found)
            left.removeOne(dmDevice);
    }
    for (Nortavex::Device* dmDevice : qAsConst(left)) {
        if (dmDevice->internalId() == QLatin1String("ALLLINK"))
            continue;
        // Deleting takes the device's controls and ids: the user is told which and why.
        const QString text
            = QStringLiteral("InsteonComponent::insteonInitialized / removing device \"%1\" (%2): "
                             "it is not in the link table of the modem on %3")
                  .arg(dmDevice->name(), dmDevice->internalId(), m_plm.portname());
        qCWarning(lcLinkmodem).noquote() << text;
        if (IZandor6* host = m_plm.host())
            host->log(IZandor6::Warning, QStringLiteral("Insteon"), text, QString(), 0);
        emit deleteDevice(dmDevice->id());
    }
}

void InsteonComponent::nodeInitialized(InsteonDevicePtr device)
{
    if (!device)
        return;
    const QList<Nortavex::Device*> found = findDevices(device->addressText());
    if (found.isEmpty()) {
        Nortavex::ComponentPtr description(new Nortavex::Component);
        description->setPluginId(70);
        description->setId(id());
        if (m_intelligence && m_intelligence->createDMDevices(device, description.data()))
            emit createDevices(description);
        return;
    }
    for (Nortavex::Device* dmDevice : found) {
        dmDevice->setHardwareStatus(Nortavex::Device::Status(1));
        if (dmDevice->isRunning() && m_intelligence)
            m_intelligence->poll(device, qobject_cast<InsteonDMDevice*>(dmDevice), &m_plm);
    }
}

void InsteonComponent::nodeFailed(InsteonDevicePtr device)
{
    if (!device)
        return;
    const QList<Nortavex::Device*> found = findDevices(device->addressText());
    for (Nortavex::Device* dmDevice : found)
        dmDevice->setHardwareStatus(Nortavex::Device::Status(2));
}

void InsteonComponent::setControlValue(quint64 deviceId, quint64 controlId, QString value, QString sender)
{
    QObject* root = this;
    if (deviceId != 0) {
        if (Nortavex::Device* device = findDevice(deviceId))
            root = device;
    }
    const QList<InsteonControl*> controls = root->findChildren<InsteonControl*>();
    for (InsteonControl* control : controls) {
        if (control->id() == controlId) {
            control->setAndPropagateValue(value, sender);
            return;
        }
    }
}

void InsteonComponent::setDeviceStatus(quint64 deviceId, Nortavex::Device::Status status)
{
    if (Nortavex::Device* device = findDevice(deviceId))
        device->setHardwareStatus(status);
    else
        qCDebug(lcLinkmodem) << "InsteonComponent::setDeviceStatus / could not find device " << deviceId;
}

void InsteonComponent::onCommandReceived(InsteonCommand command)
{
    if (InsteonIntelligence* intelligence = m_plm.intelligence())
        intelligence->receive(command, this, &m_plm);
}

void InsteonComponent::onHardwareErrorChanged(bool error)
{
    const QList<Nortavex::Device*> devices = findChildren<Nortavex::Device*>();
    if (error) {
        for (Nortavex::Device* device : devices) {
            if (!m_statusBeforeError.contains(device->id()))
                m_statusBeforeError.insert(device->id(), device->status());
            device->setHardwareStatus(Nortavex::Device::ERROR);
        }
        return;
    }
    for (Nortavex::Device* device : devices)
        device->setHardwareStatus(m_statusBeforeError.value(device->id(), Nortavex::Device::UNKNOWN));
    m_statusBeforeError.clear();
}

quint64 InsteonComponent::controlId(const QString& deviceInternalId, const QString& controlInternalId) const
{
    const QList<Nortavex::Device*> devices = findDevices(deviceInternalId);
    for (Nortavex::Device* device : devices) {
        const QList<Nortavex::Control*> controls = device->findChildren<Nortavex::Control*>();
        for (Nortavex::Control* control : controls) {
            if (control->internalId() == controlInternalId)
                return control->id();
        }
    }
    return 0;
}
