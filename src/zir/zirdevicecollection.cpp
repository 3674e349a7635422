#include "zirdevicecollection.h"

#include "zircontrol.h"
#include "zirdevice.h"

#include "zirlogging.h"
#include <QDebug>

using namespace Nortavex;

namespace
{

struct PortLayout {
    const char* internalId;
    const char* name;
};

const PortLayout zir1Early[] = { { "port_2", "Front" }, { "port_1", "Back" }, { "port_3", "Both" } };
const PortLayout zir1Late[] = { { "port_2", "Front" }, { "port_1", "Back 1" }, { "port_4", "Back 2" },
    { "port_7", "All Ports" }, { "port_5", "Back 1 and Back 2" } };
const PortLayout zir4[]
    = { { "port_1", "Port 1" }, { "port_2", "Port 2" }, { "port_4", "Port 3" }, { "port_8", "Port 4" } };

template <size_t N> void addControls(Device* device, const PortLayout (&layout)[N])
{
    for (const PortLayout& port : layout) {
        auto control = new Control(device);
        control->setInternalId(QString::fromLatin1(port.internalId));
        control->setName(QString::fromLatin1(port.name));
        control->setDtype(Control::CCF);
    }
}

} // namespace

ZIRDeviceCollection::ZIRDeviceCollection(
    quint64 pluginId, QSharedPointer<IZIRManager> manager, QObject* parent)
    : DeviceCollection(pluginId, parent)
    , m_zirManager(manager)
{
}

Device* ZIRDeviceCollection::createDevice(const Device& description, Component* parent)
{
    auto device = new ZIRDevice(description, parent);
    postCreate(device);
    connect(device, &Device::hardwareStatusChanged, this, &DeviceCollection::hardwareStatusChanged);
    if (m_zirManager && m_zirManager->getZIRList().contains(device->internalId()))
        device->arrived();
    return device;
}

Control* ZIRDeviceCollection::createControl(const Control& description, Device* parent)
{
    auto control = new ZIRControl(description, parent);
    postCreate(control);
    return control;
}

void ZIRDeviceCollection::loadComponents(const ComponentList& components)
{
    DeviceCollection::loadComponents(components);
    m_loaded = true;
    // The host listens to the manager only once loading is over; the devices for transceivers
    // that are already attached therefore follow one turn of the event loop later.
    QMetaObject::invokeMethod(this, &ZIRDeviceCollection::checkComponents, Qt::QueuedConnection);
}

void ZIRDeviceCollection::onComponentAdded(ComponentPtr component)
{
    DeviceCollection::onComponentAdded(component);
    checkComponents();
}

void ZIRDeviceCollection::onChangeControlValueRequest(quint64 controlId, QString value, QString sender)
{
    emit changeControlValueRequest(controlId, value, sender);
}

void ZIRDeviceCollection::checkComponents()
{
    if (!m_loaded || !m_zirManager)
        return;
    const auto stored = components();
    for (Component* component : stored) {
        ComponentPtr copy(new Component(*component));
        bool created = false;
        for (const QString& serial : m_zirManager->getZIR1List()) {
            if (component->findDevices(serial).isEmpty()) {
                qCDebug(lcZir) << "ZIR1ComponentManager::startupList / did not find ZIR-1 with serial "
                        + serial;
                createNewDevice(copy, serial, 1);
                created = true;
            }
        }
        for (const QString& serial : m_zirManager->getZIR4List()) {
            if (component->findDevices(serial).isEmpty()) {
                qCDebug(lcZir) << "ZIR1ComponentManager::startupList / did not find ZIR-4 with serial "
                        + serial;
                createNewDevice(copy, serial, 4);
                created = true;
            }
        }
        if (created)
            emit createDevices(copy);
    }
    emit presenceChecked();
}

void ZIRDeviceCollection::createNewDevice(ComponentPtr component, const QString& serial, int type)
{
    qCDebug(lcZir) << "ZIRDeviceCollection::createDevice";
    if (!component || (type != 1 && type != 4))
        return;
    auto device = new Device(component.data());
    device->setInternalId(serial);
    device->setName((type == 1 ? QStringLiteral("ZIR-1 / ") : QStringLiteral("ZIR-4 / ")) + serial);
    device->setComponentId(component->id());
    device->setDevTemplate(QStringLiteral("CCF-TRANSMITTER"));
    device->setEnabled(true);
    if (type == 4) {
        addControls(device, zir4);
        return;
    }
    const uchar revision = m_zirManager->getHardwareRevision(serial);
    if (revision == 0 || revision == 1)
        addControls(device, zir1Early);
    else
        addControls(device, zir1Late);
}

void ZIRDeviceCollection::zirArrived(QString serial, uchar revision)
{
    Q_UNUSED(revision)
    for (Device* device : findDevices(serial)) {
        if (auto zir = qobject_cast<ZIRDevice*>(device))
            zir->arrived();
    }
}

void ZIRDeviceCollection::zirRemoved(QString serial)
{
    for (Device* device : findDevices(serial)) {
        if (auto zir = qobject_cast<ZIRDevice*>(device))
            zir->removed();
    }
    emit presenceChecked();
}
