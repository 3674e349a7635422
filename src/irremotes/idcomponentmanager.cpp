#include "idcomponentmanager.h"

#include "controleditwidget.h"
#include "deviceeditwidget.h"
#include "devicenewwidget.h"
#include "idcontrol.h"
#include "shared/ccfvalue.h"
#include "shared/idevicemanagercommands.h"
#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"

#include "irremoteslogging.h"
#include <QDebug>

using namespace Nortavex;

IDComponentManager::IDComponentManager(quint64 pluginId)
    : m_pluginId(pluginId)
    , m_collection(pluginId)
{
    connect(&m_collection, &DeviceCollection::hardwareStatusChanged, this,
        &IZandorComponentManager::hardwareStatusChanged);
    connect(&m_collection, &DeviceCollection::hardwareValueChanged, this,
        &IZandorComponentManager::hardwareValueChanged);
    connect(&m_collection, &IDDeviceCollection::changeControlValueRequest, this,
        &IDComponentManager::onChangeControlValueRequest);
}

IZandorComponentManager::Flags IDComponentManager::flags(DMObject* object)
{
    Q_UNUSED(object)
    return Flags(0x1FE);
}

QWidget* IDComponentManager::editDevice(Device* device, QWidget* parent)
{
    return new DeviceEditWidget(m_host, m_privateHost, device, parent);
}

QWidget* IDComponentManager::editControl(Control* control, QWidget* parent)
{
    auto form = new ControlEditWidget(m_host, control, parent);
    connect(form, &ControlEditWidget::controlChanged, this, &IDComponentManager::controlChanged);
    return form;
}

QWidget* IDComponentManager::newDevice(Component* component, QWidget* parent)
{
    DevicePtr device(new Device);
    if (component)
        device->setComponentId(component->id());
    auto form = new DeviceNewWidget(device, parent);
    connect(form, &DeviceNewWidget::deviceNew, this, &IDComponentManager::deviceNew);
    return form;
}

QWidget* IDComponentManager::newControl(Device* device, QWidget* parent)
{
    Q_UNUSED(parent)
    ControlPtr control(new Control);
    if (device)
        control->setDeviceId(device->id());
    control->setName(QStringLiteral("New Code"));
    control->setDtype(Control::BUTTON);
    emit createControl(control);
    return nullptr;
}

DeviceCollection* IDComponentManager::deviceCollection()
{
    return &m_collection;
}

void IDComponentManager::setHost(IZandor6* host, IZandor6Private* privateHost)
{
    m_host = host;
    m_privateHost = privateHost;
}

void IDComponentManager::deviceNew(DevicePtr device)
{
    if (!device)
        return;
    device->setStatus(Device::OK);
    emit createDevice(device);
}

void IDComponentManager::onChangeControlValueRequest(quint64 controlId, QString value, QString sender)
{
    Q_UNUSED(value)
    if (!m_host || !m_host->isBackEnd())
        return;
    Control* found = m_collection.findControl(controlId);
    if (!found) {
        qCDebug(lcIrRemotes)
            << "IDComponentManager::onChangeControlValueRequest / could not find output control "
            << controlId;
        return;
    }
    auto button = qobject_cast<IDControl*>(found);
    if (!button) {
        qCDebug(lcIrRemotes) << "IDComponentManager::requestValueChange / not a ID Control object";
        return;
    }
    CCFValue ccf;
    if (!ccf.deserialize(button->dconfig())) {
        qCDebug(lcIrRemotes) << "IDComponentManager::requestValueChange / Could not parse CCF value";
        return;
    }
    bool ok = false;
    quint64 output = button->internalId().toULongLong(&ok);
    if (!ok)
        output = 0;
    const QString code = button->toggle() ? ccf.oddCCF(false) : ccf.evenCCF(false);
    CCFValue send;
    send.setOddCCF(code);
    send.setRepeats(ccf.repeats());
    IDeviceManagerCommands* commands = m_privateHost ? m_privateHost->deviceManagerCommands() : nullptr;
    if (!commands)
        return;
    if (DeviceManagerRequestPtr request = commands->changeControlValue(output, send.serialize(), sender))
        request->start();
}
