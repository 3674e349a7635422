#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QNetworkAccessManager>
#include <memory>

#include "shared/failurereport.h"

class IZandor6;
class QLabel;
class QListWidgetItem;
class QNetworkReply;
namespace Nortavex
{
class DMObject;
class DeviceManagerModel;
class DeviceManagerModelAdapter;
class DeviceManagerProxyFilter;
class IDeviceManagerCommands;
class IDeviceManagerSyncSignals;
} // namespace Nortavex
namespace Ui
{
class ImportFromWeb;
}

// Adds buttons to a remote from the infrared code database: first the output they send
// through, then device type, manufacturer, device and the codes to take.
class ImportFromWeb : public QDialog
{
    Q_OBJECT
public:
    ImportFromWeb(IZandor6* host, Nortavex::DMObject* device, Nortavex::IDeviceManagerSyncSignals& sync,
        Nortavex::IDeviceManagerCommands& commands, QWidget* parent = nullptr);
    ~ImportFromWeb() override;

public slots:
    void checkCodeList();
    void getDeviceTypes();
    void getManufacturers();
    void getDevices();
    void getCodes();
    void deviceTypesDone();
    void manufacturersDone();
    void devicesDone();
    void codesDone();
    void on_manufacturers_itemSelectionChanged();
    void on_devices_itemSelectionChanged();
    void on_nextButton1_clicked();
    void on_toggleSelection_clicked();
    void on_cancelButton1_clicked();
    void on_previousButton2_clicked();
    void on_nextButton2_clicked();
    void on_cancelButton2_clicked();
    void on_codes_itemSelectionChanged();
    void on_codes_itemClicked(QListWidgetItem* item);
    void on_locationTree_clicked(const QModelIndex& index);
    void on_locationTree_doubleClicked(const QModelIndex& index);
    void on_deviceTypes_currentIndexChanged(int index);
    void on_previousButton1_clicked();
    void on_testIRCode_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void outputsLoaded();
    // Rule of every request: the previous one of its kind goes, the new one is held.
    void send(QNetworkReply*& slot, const QString& path, const QList<QPair<QString, QString>>& query,
        void (ImportFromWeb::*done)());
    // The body of a finished reply, or false (and the retry scheduled) on a network error.
    bool take(QNetworkReply*& slot, QByteArray* body, const char* errorLine, void (ImportFromWeb::*retry)());
    Nortavex::DMObject* currentOutput() const;
    // The service cannot be asked (no host set) or does not answer: said in the wizard and,
    // once per change, in the log.
    void unreachable(const QString& reason, const QString& shown);
    void reachable();

    int m_deviceType = 0;
    IZandor6* m_host;
    QNetworkAccessManager m_network;
    QNetworkReply* m_manufacturersReply = nullptr;
    QNetworkReply* m_devicesReply = nullptr;
    QNetworkReply* m_codesReply = nullptr;
    QNetworkReply* m_deviceTypesReply = nullptr;
    Nortavex::DMObject* m_device;
    Nortavex::DeviceManagerProxyFilter* m_filter;
    std::unique_ptr<Nortavex::DeviceManagerModel> m_model;
    std::unique_ptr<Nortavex::DeviceManagerModelAdapter> m_adapter;
    Nortavex::IDeviceManagerCommands* m_commands;
    Ui::ImportFromWeb* m_ui;
    QLabel* m_status;
    Nortavex::FailureReport m_failure;
};
