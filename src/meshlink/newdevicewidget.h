#pragma once

#include "proxycontroller.h"
#include "shared/component.h"
#include "shared/device.h"

#include <QScopedPointer>
#include <QWidget>

class ControllerFactory;
class QListWidgetItem;

namespace Ui
{
class NewDeviceWidget;
}

// The form in which a user publishes a node's functions as device-manager devices: pick a node
// of the controller's mirror, tick its command classes, and one device with its controls is
// handed on per class; or add the network-wide Switch All device.
class NewDeviceWidget : public QWidget
{
    Q_OBJECT
public:
    NewDeviceWidget(quint64 componentId, ControllerFactory* factory, QWidget* parent = nullptr);
    ~NewDeviceWidget() override;

signals:
    void createComponent(Nortavex::ComponentPtr component);
    void createDevice(Nortavex::DevicePtr device);

public slots:
    void onNodesChanged();
    void on_deviceList_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_commandClassList_itemChanged(QListWidgetItem* item);
    void on_commandClassList_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_addButton_clicked();
    void on_pushButton_clicked();
    void on_cancelButton_clicked();

private:
    void updateAddButton();
    Nortavex::DevicePtr buildDevice(
        const ProxyNodePtr& node, const ProxyCommandClassHandlerPtr& handler) const;

    quint64 m_componentId;
    ControllerFactory* m_factory;
    ProxyControllerPtr m_controller;
    QScopedPointer<Ui::NewDeviceWidget> m_ui;
};
