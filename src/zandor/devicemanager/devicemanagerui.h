#pragma once

#include "shared/dmobject.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QString>

#include <functional>
#include <memory>

class IZandorComponentManager;
class PluginManager;
class VoiceSettings;
class QMenu;

namespace Ui
{
class DeviceManagerUI;
}

namespace Nortavex
{
class IDeviceManagerSyncSignals;
class IDeviceManagerCommands;
class PluginCommunications;
class DeviceManager;
class DeviceManagerModel;
class DeviceManagerModelAdapter;
class DeviceManagerProxyFilter;
class LocationPickerDialog;
class Control;
class ControlDConfig;
class Device;
} // namespace Nortavex

// The front end's editor of the device manager: the tree of components, devices and controls the
// plug-ins publish, an editor page for the selected object, the owning plug-in's own editor widget
// beside it, and a page per control kind that shows and sets the control's value.
class DeviceManagerUI : public QMainWindow
{
    Q_OBJECT
public:
    // The pages of the editor stack beside the tree ("nodeEditors"), in the form's order. The
    // control page's own stack has a page per control kind, at the index of Control::DType.
    enum EditorPage { ComponentPage = 0, DevicePage = 1, ControlPage = 2, WelcomePage = 3 };

    DeviceManagerUI(Nortavex::IDeviceManagerSyncSignals& syncSignals,
        Nortavex::IDeviceManagerCommands& commands, Nortavex::PluginCommunications* pluginChannel,
        PluginManager& plugins, QWidget* parent);
    ~DeviceManagerUI() override;

    void displayFields(Nortavex::DMObject* object);

    // What the window works on (tests and the plug-in editors look at these).
    Nortavex::DeviceManagerModel* model() const;
    quint64 currentId() const { return m_currentId; }
    Nortavex::DMObject::Type currentType() const { return m_currentType; }
    QString senderId() const { return m_senderId; }
    VoiceSettings* voiceSettingsDialog() const;
    QMenu* contextMenu() const { return m_contextMenu; }
    // Makes the object with that id and type the tree's current node; false when it is not shown.
    bool selectObject(quint64 id, Nortavex::DMObject::Type type);

signals:
    void showHelp(QString id);

public slots:
    void deviceManagerDataChanged(Nortavex::DMObject* object);
    void deviceManagerObjectDeleted(quint64 id, Nortavex::DMObject::Type type);
    void onExpectedNewControl(quint64 id);
    void onExpectedNewDevice(quint64 id);
    void onExpectedNewComponent(quint64 id);

private slots:
    void on_componentTree_nodeSelected(QModelIndex current, QModelIndex previous);
    void on_actionClose_triggered();
    void on_actionAdd_Component_triggered();
    void on_actionAdd_Device_triggered();
    void on_actionAdd_Control_triggered();
    void on_actionDelete_triggered();
    void on_actionRename_triggered();
    void on_actionCopy_Control_Path_triggered();
    void on_actionManual_triggered();
    void on_voiceSettings_triggered();
    void on_componentEnabled_toggled(bool checked);
    void on_deviceEnabled_toggled(bool checked);
    void on_deviceOrderSpinBox_valueChanged(int value);
    void on_controlSortOrderBox_valueChanged(int value);
    void on_devTemplateCombo_currentTextChanged(QString text);
    void on_pickLocationButton_clicked();

    // Control pages.
    void on_labelControlSubmit_clicked();
    void on_labelDConfigSubmit_clicked();
    void on_editControlSubmit_clicked();
    void on_toggleControl_clicked();
    void on_buttonControl_clicked();
    void on_rangeControl_valueChanged(int value);
    void on_rangeControl_sliderMoved(int position);
    void on_rangeSubmit_clicked();
    void on_urlEditSubmit_clicked();
    void on_ccfSubmit_clicked();
    void on_keyValueCombo_currentIndexChanged(int index);
    void on_addKeyValue_clicked();
    void on_removeKeyValue_clicked();
    void on_moveKeyValueUp_clicked();
    void on_moveKeyValueDown_clicked();
    void on_keyValueApply_clicked();

private:
    void removePluginEditor();
    void addPluginEditor(QWidget* editor);
    // The component manager of a loaded plug-in; loaded tells whether the plug-in is loaded at all.
    IZandorComponentManager* componentManagerOf(quint64 pluginId, QString* pluginName, bool* loaded);
    // The component manager of a loaded plug-in; a plug-in that is not loaded is logged for `method`.
    IZandorComponentManager* loadedComponentManager(
        quint64 pluginId, const char* method, QString* pluginName);
    // Shows the plug-in's editor for a new object in a dialog of its own; false when the plug-in
    // offers none.
    bool showNewObjectEditor(const std::function<QWidget*(QWidget*)>& makeEditor);
    void updateActions(int flags);
    // False when the control has no display configuration (nothing more is shown).
    bool displayControl(Nortavex::Control* control, int* flags);
    void fillListPage(Nortavex::Control* control, Nortavex::ControlDConfig* config);
    void requestValue(const QString& value);
    Nortavex::Control* currentControl() const;
    Nortavex::Device* currentDevice() const;
    template <typename Config> static std::unique_ptr<Config> configOfKind(Nortavex::Control* control);
    void selectNew(quint64 id, Nortavex::DMObject::Type type);
    void swapRows(int row, int other);

    Nortavex::IDeviceManagerCommands& m_commands;
    Nortavex::PluginCommunications* m_pluginChannel;
    std::unique_ptr<Nortavex::DeviceManager> m_deviceManager;
    PluginManager& m_plugins;
    std::unique_ptr<Nortavex::DeviceManagerModel> m_model;
    std::unique_ptr<Nortavex::DeviceManagerModelAdapter> m_adapter;
    Nortavex::DMObject::Type m_currentType = Nortavex::DMObject::NONE;
    std::unique_ptr<Nortavex::LocationPickerDialog> m_locationPicker;
    quint64 m_currentId = 0;
    QString m_senderId;
    std::unique_ptr<VoiceSettings> m_voiceSettings;
    std::unique_ptr<Nortavex::DeviceManagerProxyFilter> m_proxy;
    std::unique_ptr<Ui::DeviceManagerUI> m_ui;
    std::unique_ptr<Nortavex::ControlDConfig> m_controlConfig;
    QMenu* m_contextMenu = nullptr;
};
