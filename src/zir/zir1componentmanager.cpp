#include "zir1componentmanager.h"

#include "shared/ccfvalue.h"
#include "zandor/izandor6.h"
#include "zir1actionsend.h"
#include "zircontrol.h"

#include "zirlogging.h"
#include <QDebug>

using namespace Nortavex;

ZIR1ComponentManager::ZIR1ComponentManager(quint64 deviceId, QSharedPointer<IZIRManager> manager)
    : m_zirManager(manager)
    , m_collection(deviceId, manager)
{
    if (m_zirManager) {
        IZIRManager* m = m_zirManager.data();
        connect(m, &IZIRManager::zir1Arrived, this, &ZIR1ComponentManager::zir1Arrived);
        connect(m, &IZIRManager::zir1Removed, this, &ZIR1ComponentManager::zir1Removed);
        connect(m, &IZIRManager::zir4Arrived, this, &ZIR1ComponentManager::zir4Arrived);
        connect(m, &IZIRManager::zir4Removed, this, &ZIR1ComponentManager::zir4Removed);
    }
    connect(
        &m_collection, &ZIRDeviceCollection::createDevices, this, &IZandorComponentManager::createDevices);
    connect(&m_collection, &ZIRDeviceCollection::changeControlValueRequest, this,
        &ZIR1ComponentManager::onChangeControlValueRequest);
    connect(&m_collection, &DeviceCollection::hardwareStatusChanged, this,
        &IZandorComponentManager::hardwareStatusChanged);
    connect(&m_collection, &DeviceCollection::hardwareValueChanged, this,
        &IZandorComponentManager::hardwareValueChanged);
    connect(
        &m_collection, &ZIRDeviceCollection::presenceChecked, this, &ZIR1ComponentManager::reportPresence);
}

IZandorComponentManager::Flags ZIR1ComponentManager::flags(DMObject* object)
{
    Q_UNUSED(object)
    return Flags(DeleteComponent | DeleteDevice);
}

QWidget* ZIR1ComponentManager::editComponent(Component* component, QWidget* parent)
{
    Q_UNUSED(component)
    Q_UNUSED(parent)
    return nullptr;
}

QWidget* ZIR1ComponentManager::editDevice(Device* device, QWidget* parent)
{
    Q_UNUSED(device)
    Q_UNUSED(parent)
    return nullptr;
}

QWidget* ZIR1ComponentManager::editControl(Control* control, QWidget* parent)
{
    Q_UNUSED(control)
    Q_UNUSED(parent)
    return nullptr;
}

DeviceCollection* ZIR1ComponentManager::deviceCollection()
{
    return &m_collection;
}

void ZIR1ComponentManager::setHost(bool inBackEnd, IZandor6* host)
{
    m_inBackEnd = inBackEnd;
    m_host = host;
}

void ZIR1ComponentManager::clearHost()
{
    m_host = nullptr;
    // A later host hears the state afresh.
    m_failure.recover();
}

void ZIR1ComponentManager::reportPresence()
{
    if (!m_inBackEnd || !m_host || !m_zirManager || !m_collection.isLoaded())
        return;
    const QString source = QStringLiteral("Nortavex ZIR-1 / ZIR-4 Plugin");
    const QStringList attached = m_zirManager->getZIRList();
    QStringList lonely;
    QStringList missing;
    for (Component* component : m_collection.components()) {
        if (attached.isEmpty())
            lonely << component->name();
        for (Device* device : component->findDevices(QString())) {
            if (!attached.contains(device->internalId()) && !missing.contains(device->internalId()))
                missing << device->internalId();
        }
    }
    if (!lonely.isEmpty()) {
        m_failure.fail(
            QStringLiteral("ZIR1ComponentManager::checkComponents / no ZIR transceiver found for %1.")
                .arg(lonely.join(QStringLiteral(", "))),
            m_host, source);
    } else if (!missing.isEmpty()) {
        m_failure.fail(QStringLiteral("ZIR1ComponentManager::checkComponents / ZIR transceiver %1 not found.")
                           .arg(missing.join(QStringLiteral(", "))),
            m_host, source);
    } else {
        m_failure.recover(m_host, source,
            QStringLiteral("ZIR1ComponentManager::checkComponents / ZIR transceiver %1 found.")
                .arg(attached.join(QStringLiteral(", "))));
    }
}

void ZIR1ComponentManager::onChangeControlValueRequest(
    quint64 controlId, const QString& value, const QString& sender)
{
    Q_UNUSED(sender)
    if (!m_zirManager)
        return;
    Control* found = m_collection.findControl(controlId);
    if (!found)
        return;
    auto control = qobject_cast<ZIRControl*>(found);
    if (!control) {
        qCDebug(lcZir) << "ZIR1ComponentManager::requestValueChange / not a ZIR Control object";
        return;
    }
    Device* device = control->device();
    if (!device) {
        qCDebug(lcZir) << "ZIR1ComponentManager::requestValueChange / no device associated with control.";
        return;
    }
    Component* component = device->component();
    if (!component) {
        qCDebug(lcZir) << "ZIR1ComponentManager::requestValueChange / no component associated with device";
        return;
    }
    CCFValue ccf;
    if (!ccf.deserialize(value)) {
        qCDebug(lcZir) << "Could not parse CCF value";
        return;
    }
    const QString internalId = control->internalId();
    if (internalId.startsWith(QStringLiteral("port_"))) {
        // The digit after "port_" is the output bitmask; anything else sends on no output.
        const uchar bitmask = uchar(internalId.right(1).toInt());
        if (!component->enabled() || !device->enabled())
            return;
        const QString code = control->nextToggle() ? ccf.oddCCF(false) : ccf.evenCCF(false);
        if (!ZIR1ActionSend::send(
                *m_zirManager, m_inBackEnd, device->internalId(), bitmask, uchar(ccf.repeats()), code)
            && m_host)
            m_host->log(IZandor6::Error, QStringLiteral("Nortavex ZIR-1 / ZIR-4 Plugin"),
                ZIR1ActionSend::notSent(
                    QStringLiteral("ZIR1ComponentManager::requestValueChange"), device->internalId()),
                QString(), 0);
        return;
    }
    qCDebug(lcZir) << "Not a proper port number, assuming device manager test.";
    qCDebug(lcZir) << "ZIR1ComponentManager::requestValueChange / " << controlId << value;
    control->setValue(value);
    emit hardwareValueChanged(controlId, value, QStringLiteral("ZIR TESTING"));
}

void ZIR1ComponentManager::zir1Arrived(QString serial, uchar revision)
{
    if (!m_collection.isLoaded())
        return;
    m_collection.zirArrived(serial, revision);
    m_collection.checkComponents();
}

void ZIR1ComponentManager::zir4Arrived(QString serial, uchar revision)
{
    zir1Arrived(serial, revision);
}

void ZIR1ComponentManager::zir1Removed(QString serial)
{
    if (m_collection.isLoaded())
        m_collection.zirRemoved(serial);
}

void ZIR1ComponentManager::zir4Removed(QString serial)
{
    zir1Removed(serial);
}
