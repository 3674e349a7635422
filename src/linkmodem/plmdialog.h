#pragma once

#include "insteondevice.h"
#include "plm.h"

#include "shared/component.h"

#include <QWidget>

class PLMProxy;
class QListWidgetItem;
namespace Ui
{
class PLMDialog;
}

// The front end's editor of one modem component: the modem's identity, linking mode, the modem's
// link table, the known devices with their link databases, and the device dialogs. It works on
// the component's modem proxy only; everything the back end changes arrives as proxy signals.
class PLMDialog : public QWidget
{
    Q_OBJECT
public:
    PLMDialog(PLMProxy* proxy, Nortavex::Component* component, QWidget* parent = nullptr);
    ~PLMDialog() override;

signals:
    void createDevices(Nortavex::ComponentPtr component);

public slots:
    void populateDeviceList();
    void populateIMAllLinks();
    void displayPLMData();
    void onStatsChanged();
    void onStatusMessage(PLM::StatusMessageIds status, QString message);
    void onAllLinkStateChanged(bool state);
    void on_resetPLMButton_clicked();
    void on_adoptTableButton_clicked();
    void on_allLinkButton_clicked();
    void on_cancelAllLinkingButton_clicked();
    void on_allLinkSlaveButton_clicked();
    void on_deviceList_currentIndexChanged(int index);
    void on_refreshButton_clicked();
    void on_updateAllLink_clicked();
    void on_allLinkList_currentRowChanged(int currentRow);
    void on_applyButton_clicked();
    void on_pushButton_clicked();
    void on_startDeleteAllLinkl_clicked();
    void on_advancedButton_clicked();
    void on_pushButton_2_clicked();
    void on_recallButton_clicked();
    void on_addAllLinkDevice_clicked();
    void on_imAllLinkList_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_allLinkList_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);

private:
    InsteonDevicePtr selectedDevice() const;

    PLMProxy* m_proxy;
    Nortavex::Component* m_component;
    Ui::PLMDialog* m_ui;
};
