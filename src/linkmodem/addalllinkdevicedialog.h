#pragma once

#include "shared/component.h"

#include <QDialog>

class PLMProxy;
namespace Ui
{
class AddAllLinkDeviceDialog;
}

// Turns one ALL-Link group of the modem's link table into a device-manager device whose controls
// send the ticked ALL-Link commands to that group.
class AddAllLinkDeviceDialog : public QDialog
{
    Q_OBJECT
public:
    AddAllLinkDeviceDialog(PLMProxy* proxy, Nortavex::Component* component, QWidget* parent = nullptr);
    ~AddAllLinkDeviceDialog() override;

signals:
    void createDevices(Nortavex::ComponentPtr component);

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_groupCombo_currentIndexChanged(int index);

private:
    PLMProxy* m_proxy;
    Nortavex::Component* m_component;
    Ui::AddAllLinkDeviceDialog* m_ui;
};
