#pragma once

#include <QDialog>
#include <QModelIndex>
#include <memory>

class IZandor6;
namespace Nortavex
{
class DeviceManagerModel;
class DeviceManagerModelAdapter;
class DeviceManagerProxyFilter;
class IDeviceManagerCommands;
class IDeviceManagerSyncSignals;
} // namespace Nortavex
namespace Ui
{
class OutputSelectorDialog;
}

// Picks the infrared output (a control of kind 6) that buttons send through.
class OutputSelectorDialog : public QDialog
{
    Q_OBJECT
public:
    OutputSelectorDialog(IZandor6* host, Nortavex::IDeviceManagerSyncSignals& sync,
        Nortavex::IDeviceManagerCommands& commands, QWidget* parent = nullptr);
    ~OutputSelectorDialog() override;

    quint64 selectedControlId() const { return m_selected; }

public slots:
    void on_treeView_activated(const QModelIndex& index);
    void on_treeView_clicked(const QModelIndex& index);
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    IZandor6* m_host;
    std::unique_ptr<Nortavex::DeviceManagerModel> m_model;
    std::unique_ptr<Nortavex::DeviceManagerModelAdapter> m_adapter;
    Nortavex::DeviceManagerProxyFilter* m_filter;
    quint64 m_selected = 0;
    Ui::OutputSelectorDialog* m_ui;
};
