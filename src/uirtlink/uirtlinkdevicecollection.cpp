#include "uirtlinkdevicecollection.h"

#include "shared/ccfvalue.h"
#include "uirtlinkdmdevice.h"
#include "uirtlinkdriver.h"

#include "uirtlinklogging.h"
#include <QDebug>

using namespace Nortavex;

UirtlinkDeviceCollection::UirtlinkDeviceCollection(
    bool isBackEnd, UirtlinkDriver* driver, quint64 pluginId, QObject* parent)
    : DeviceCollection(pluginId, parent)
    , m_isBackEnd(isBackEnd)
    , m_driver(driver)
{
}

Device* UirtlinkDeviceCollection::createDevice(const Device& description, Component* parent)
{
    auto device = new UirtlinkDMDevice(m_driver, description, parent);
    postCreate(device);
    connect(device, &Device::hardwareStatusChanged, this, &DeviceCollection::hardwareStatusChanged);
    return device;
}

void UirtlinkDeviceCollection::loadComponents(const ComponentList& components)
{
    DeviceCollection::loadComponents(components);
    // The host hears the manager only once loading is over: the check follows a turn later.
    QMetaObject::invokeMethod(this, &UirtlinkDeviceCollection::checkComponents, Qt::QueuedConnection);
}

void UirtlinkDeviceCollection::onComponentAdded(ComponentPtr component)
{
    DeviceCollection::onComponentAdded(component);
    emit checkComponents();
}

void UirtlinkDeviceCollection::onChangeControlValueRequest(quint64 controlId, QString value, QString sender)
{
    Q_UNUSED(sender)
    if (!m_isBackEnd)
        return;
    Control* control = findControl(controlId);
    if (!control) {
        qCDebug(lcUirtlink)
            << "UirtlinkComponentManager::onChangeControlValueRequest / could not find control.";
        return;
    }
    QString prefix = control->internalId();
    if (prefix == QLatin1String("Z0"))
        prefix.clear();
    CCFValue ccf;
    if (!ccf.deserialize(value)) {
        qCDebug(lcUirtlink)
            << "UirtlinkComponentManager::onChangeControlValueRequest / Could not parse CCF value";
        return;
    }
    QString code;
    if (m_toggle) {
        code = prefix + ccf.evenCCF(false);
        m_toggle = false;
    } else {
        code = prefix + ccf.oddCCF(false);
        m_toggle = true;
    }
    qCDebug(lcUirtlink) << "Requesting send!!!" << code << ccf.repeats();
    m_driver->send(code, ccf.repeats());
}
