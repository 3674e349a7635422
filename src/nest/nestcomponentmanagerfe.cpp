#include "nestcomponentmanagerfe.h"

#include "editnestwidget.h"
#include "newnestclientwidget.h"

NestComponentManagerFE::NestComponentManagerFE(quint64 pluginId, QObject* parent)
    : IZandorComponentManager(parent)
    , m_collection(pluginId)
{
}

IZandorComponentManager::Flags NestComponentManagerFE::flags(Nortavex::DMObject* object)
{
    Q_UNUSED(object)
    return Flags(89);
}

QWidget* NestComponentManagerFE::newComponent(QWidget* parent)
{
    auto* widget = new NewNestClientWidget(parent);
    widget->setAttribute(Qt::WA_DeleteOnClose);
    connect(widget, &NewNestClientWidget::createComponent, this, &IZandorComponentManager::createComponent);
    return widget;
}

QWidget* NestComponentManagerFE::editComponent(Nortavex::Component* component, QWidget* parent)
{
    auto* widget = new EditNestWidget(component, parent);
    widget->setAttribute(Qt::WA_DeleteOnClose);
    connect(widget, &EditNestWidget::updateConfig, this, &IZandorComponentManager::updateConfig);
    return widget;
}
