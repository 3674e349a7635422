#include "insteonfrontendcomponentmanager.h"

#include "deviceeditwidget.h"
#include "insteonfrontendcomponent.h"
#include "linkmodemlogging.h"
#include "newinsteoncomponentwidget.h"
#include "plmdialog.h"

InsteonFrontendComponentManager::InsteonFrontendComponentManager(quint64 pluginId, QObject* parent)
    : IZandorComponentManager(parent)
    , m_collection(pluginId)
{
    connect(&m_collection, &InsteonFrontendDeviceCollection::transmitPlmMessage, this,
        &InsteonFrontendComponentManager::transmitPlmMessage);
}

IZandorComponentManager::Flags InsteonFrontendComponentManager::flags(Nortavex::DMObject* object)
{
    Q_UNUSED(object)
    return Flags(0x5B);
}

void InsteonFrontendComponentManager::processMessage(quint64 componentId, const QByteArray& message)
{
    Nortavex::Component* component = m_collection.findComponent(componentId);
    if (!component) {
        qCDebug(lcLinkmodem)
            << "InsteonFrontendComponentManager::processMessage / could not find component with id "
            << componentId;
        return;
    }
    auto* insteon = qobject_cast<InsteonFrontendComponent*>(component);
    if (!insteon) {
        qCDebug(lcLinkmodem)
            << "InsteonFrontendComponentManager::processMessage / could not cast component with id "
            << componentId;
        return;
    }
    insteon->proxy()->receivePlmMessage(message);
}

QWidget* InsteonFrontendComponentManager::editComponent(Nortavex::Component* component, QWidget* parent)
{
    if (!component)
        return nullptr;
    Nortavex::Component* own = m_collection.findComponent(component->id());
    if (!own) {
        qCDebug(lcLinkmodem)
            << "InsteonFrontendComponentManager::editComponent / could not find component with id "
            << component->id();
        return nullptr;
    }
    auto* insteon = qobject_cast<InsteonFrontendComponent*>(own);
    if (!insteon) {
        qCDebug(lcLinkmodem)
            << "InsteonFrontendComponentManager::editComponent / could not cast component with id "
            << component->id();
        return nullptr;
    }
    auto* dialog = new PLMDialog(insteon->proxy(), component, parent);
    connect(dialog, &PLMDialog::createDevices, this, &InsteonFrontendComponentManager::createDevices);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

QWidget* InsteonFrontendComponentManager::editDevice(Nortavex::Device* device, QWidget* parent)
{
    if (!device)
        return nullptr;
    Nortavex::Component* component = m_collection.findComponent(device->componentId());
    if (!component) {
        qCDebug(lcLinkmodem)
            << "InsteonFrontendComponentManager::editDevice / could not find component with id "
            << device->componentId();
        return nullptr;
    }
    auto* insteon = qobject_cast<InsteonFrontendComponent*>(component);
    if (!insteon) {
        qCDebug(lcLinkmodem)
            << "InsteonFrontendComponentManager::editDevice / could not cast component with id "
            << device->componentId();
        return nullptr;
    }
    auto* form = new DeviceEditWidget(insteon->proxy(), device, parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}

QWidget* InsteonFrontendComponentManager::newComponent(QWidget* parent)
{
    auto* form = new NewInsteonComponentWidget(m_portList, parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
    connect(form, &NewInsteonComponentWidget::createComponent, this,
        &InsteonFrontendComponentManager::createComponent);
    return form;
}
