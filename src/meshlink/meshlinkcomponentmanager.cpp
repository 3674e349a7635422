#include "meshlinkcomponentmanager.h"

#include "componenteditwidget.h"
#include "controllerfactory.h"
#include "meshlinkcomponent.h"
#include "meshlinkcontrol.h"
#include "meshlinkdevice.h"
#include "newcontrollerwidget.h"
#include "newdevicewidget.h"

#include "meshlink/controller.h"
#include "meshlink/handler/basichandler.h"
#include "meshlink/handler/doorlockhandler.h"
#include "meshlink/handler/switchbinaryhandler.h"
#include "meshlink/handler/switchmultilevelhandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "zandor/izandor6.h"

#include "meshlink/logging.h"
#include <QDebug>
#include <QHBoxLayout>

using Nortavex::Component;
using Nortavex::Control;
using Nortavex::Device;

MeshlinkDeviceCollection::MeshlinkDeviceCollection(
    IZandor6* host, ControllerFactoryBackend* publisher, quint64 pluginId, QObject* parent)
    : Nortavex::DeviceCollection(pluginId, parent)
    , m_host(host)
    , m_publisher(publisher)
{
}

Component* MeshlinkDeviceCollection::createComponent(const Component& description)
{
    auto* component = new MeshlinkComponent(m_host, m_publisher, description, this);
    postCreate(component);
    return component;
}

Device* MeshlinkDeviceCollection::createDevice(const Device& description, Component* parent)
{
    auto* component = qobject_cast<MeshlinkComponent*>(parent);
    const QStringList parts = description.internalId().split(QLatin1Char('-'));
    if (!component || parts.size() < 2) {
        if (!component)
            qCDebug(lcMeshlink)
                << "MeshlinkDeviceCollection::createDevice / parent is not a meshlink component";
        else
            qCDebug(lcMeshlink) << "MeshlinkDeviceCollection::createDevice / could not parse internalId"
                                << description.internalId();
        auto* device = new Device(description, parent);
        postCreate(device);
        return device;
    }
    const int nodeId = parts.at(0).toInt();
    const int endPointId = parts.at(1).toInt();
    auto* device = new MeshlinkDevice(description, parent);
    postCreate(device);
    const auto node = component->controller()->node(quint8(nodeId), quint8(endPointId));
    if (node) {
        qCDebug(lcMeshlink) << "MeshlinkDeviceCollection::createDevice / found node.";
        device->setNodeProperties(node);
    } else {
        device->setHardwareStatus(nodeId == 0 && endPointId == 0 ? Device::OK : Device::ERROR);
    }
    return device;
}

Control* MeshlinkDeviceCollection::createControl(const Control& description, Device* parent)
{
    auto* control = new MeshlinkControl(description, parent);
    if (m_host && m_host->settings()) {
        connect(
            m_host->settings(), &Nortavex::ISettings::unitSystemChanged, control, &MeshlinkControl::setUnits);
        control->setUnits(m_host->settings()->unitSystem());
    }
    postCreate(control);
    if (auto* component = parent ? qobject_cast<MeshlinkComponent*>(parent->parent()) : nullptr) {
        if (const auto node
            = component->controller()->node(quint8(control->nodeId()), quint8(control->endPointId())))
            control->setNodeProperties(node);
    }
    return control;
}

void MeshlinkDeviceCollection::onChangeControlValueRequest(quint64 controlId, QString value, QString sender)
{
    Q_UNUSED(sender)
    const char* prefix = "MeshlinkDeviceCollection::onChangeControlValueRequest /";
    Control* control = findControl(controlId);
    if (!control) {
        qCDebug(lcMeshlink) << prefix << "could not find control.";
        return;
    }
    Device* device = findDevice(control->deviceId());
    if (!device) {
        qCDebug(lcMeshlink) << prefix << "could not find device.";
        return;
    }
    Component* base = findComponent(device->componentId());
    if (!base) {
        qCDebug(lcMeshlink) << prefix << "could not find component.";
        return;
    }
    auto* component = qobject_cast<MeshlinkComponent*>(base);
    if (!component) {
        qCDebug(lcMeshlink) << prefix << "could not find meshlink component.";
        return;
    }
    // A controller that cannot be reached would lose the request without a word.
    const QString away = component->unreachableText();
    if (!away.isEmpty()) {
        const QString text = QLatin1String(prefix) + QLatin1Char(' ')
            + tr("%1 of %2 not sent: %3").arg(control->name(), device->name(), away);
        qCWarning(lcMeshlink).noquote() << text;
        if (m_host)
            m_host->log(IZandor6::Error, QStringLiteral("Z-Wave"), text, QString(), 0);
        return;
    }
    const QStringList parts = control->internalId().split(QLatin1Char('-'));
    if (parts.size() < 3) {
        qCDebug(lcMeshlink) << prefix << "invalid internal id." << control->internalId();
        return;
    }
    const int nodeId = parts.at(0).toInt();
    const int endPointId = parts.at(1).toInt();
    const int commandClass = parts.at(2).toInt();
    const int index = parts.size() > 3 ? parts.at(3).toInt() : 0;
    Meshlink::Controller* controller = component->controller();
    if (nodeId == 0 && endPointId == 0 && commandClass == 0) {
        if (index == 1)
            controller->switchAllOn();
        else if (index == 2)
            controller->switchAllOff();
        return;
    }
    const auto node = controller->node(quint8(nodeId), quint8(endPointId));
    if (!node) {
        // Also for a moment after the controller was initialised again, until it has read the
        // node: the request is lost, so it is told.
        const QString text = QLatin1String(prefix) + QLatin1Char(' ')
            + tr("%1 of %2 not sent: node %3 is not in the controller's table")
                  .arg(control->name(), device->name(), QStringLiteral("%1-%2").arg(nodeId).arg(endPointId));
        qCWarning(lcMeshlink).noquote() << text;
        if (m_host)
            m_host->log(IZandor6::Error, QStringLiteral("Z-Wave"), text, QString(), 0);
        return;
    }
    auto* meshlinkControl = qobject_cast<MeshlinkControl*>(control);
    if (!meshlinkControl)
        return;
    if (!node->handler(quint16(commandClass))) {
        qCDebug(lcMeshlink) << prefix << "handler not found:" << commandClass;
        return;
    }
    meshlinkControl->request(node, index, value);
}

MeshlinkComponentManager::MeshlinkComponentManager(IZandor6* host, ControllerFactory* factory,
    ControllerFactoryBackend* publisher, quint64 deviceId, QObject* parent)
    : IZandorComponentManager(parent)
    , m_deviceId(deviceId)
    , m_host(host)
    , m_factory(factory)
    , m_publisher(publisher)
{
    if (!factory) {
        auto* collection = new MeshlinkDeviceCollection(host, publisher, deviceId);
        connect(collection, &Nortavex::DeviceCollection::hardwareValueChanged, this,
            &IZandorComponentManager::hardwareValueChanged);
        connect(collection, &Nortavex::DeviceCollection::hardwareStatusChanged, this,
            &IZandorComponentManager::hardwareStatusChanged);
        m_collection = collection;
    } else {
        m_collection = new Nortavex::DeviceCollection(deviceId);
    }
}

MeshlinkComponentManager::~MeshlinkComponentManager()
{
    // The components own controllers whose transports must close before the manager goes.
    delete m_collection;
}

IZandorComponentManager::Flags MeshlinkComponentManager::flags(Nortavex::DMObject* object)
{
    Q_UNUSED(object)
    return Flags(217);
}

QWidget* MeshlinkComponentManager::editComponent(Nortavex::Component* component, QWidget* parent)
{
    const ProxyControllerPtr mirror
        = m_factory && component ? m_factory->controller(component->id()) : nullptr;
    if (!mirror) {
        qCDebug(lcMeshlink) << "MeshlinkComponentManager::editComponent / no Proxy Controller available.";
        return nullptr;
    }
    return new ComponentEditWidget(mirror, parent);
}

// The forms fill their host's page edge to edge.
static void placeInPage(QWidget* parent, QWidget* form)
{
    if (!parent)
        return;
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
}

QWidget* MeshlinkComponentManager::newComponent(QWidget* parent)
{
    auto* form = new NewControllerWidget(m_deviceId, m_factory, parent);
    connect(form, &NewControllerWidget::createComponent, this, &IZandorComponentManager::createComponent);
    placeInPage(parent, form);
    return form;
}

QWidget* MeshlinkComponentManager::newDevice(Nortavex::Component* component, QWidget* parent)
{
    if (!m_factory || !component)
        return nullptr;
    auto* form = new NewDeviceWidget(component->id(), m_factory, parent);
    connect(form, &NewDeviceWidget::createComponent, this, &IZandorComponentManager::createComponent);
    connect(form, &NewDeviceWidget::createDevice, this, &IZandorComponentManager::createDevice);
    placeInPage(parent, form);
    return form;
}
