#include "devicemanagerui.h"
#include "ui_devicemanagerui.h"

#include "pluginlistmodel.h"
#include "pluginpicker.h"
#include "voicesettings.h"

#include "commonui/devicemanagermodel.h"
#include "commonui/devicemanagermodeladapter.h"
#include "commonui/devicemanagerproxyfilter.h"
#include "commonui/locationpickerdialog.h"
#include "commonui/qscriptdialog.h"
#include "commonui/treeviewex.h"
#include "shared/ccfvalue.h"
#include "shared/controldconfig.h"
#include "shared/devicemanager.h"
#include "shared/labelcontroldconfig.h"
#include "shared/listdconfig.h"
#include "shared/plugincommunications.h"
#include "shared/pluginmanager.h"
#include "shared/rangecontroldconfig.h"
#include "zandor/izandorcomponentmanager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUuid>
#include <QVBoxLayout>

#include <limits>
#include "zandorlogging.h"

using namespace Nortavex;

namespace
{
// What the window assumes of an object whose plug-in is not loaded or has no component manager:
// every kind may be deleted, nothing may be added, no plug-in editor.
const int fallbackFlags = 0x38;

} // namespace

DeviceManagerUI::DeviceManagerUI(IDeviceManagerSyncSignals& syncSignals, IDeviceManagerCommands& commands,
    PluginCommunications* pluginChannel, PluginManager& plugins, QWidget* parent)
    : QMainWindow(parent)
    , m_commands(commands)
    , m_pluginChannel(pluginChannel)
    , m_deviceManager(new DeviceManager(commands, syncSignals, plugins))
    , m_plugins(plugins)
    , m_model(new DeviceManagerModel(syncSignals, commands, DeviceManagerModel::ComponentBase))
    , m_adapter(new DeviceManagerModelAdapter(true, false, m_model.get()))
    , m_locationPicker(new LocationPickerDialog(syncSignals, commands))
    , m_voiceSettings(new VoiceSettings(nullptr))
    , m_proxy(new DeviceManagerProxyFilter(nullptr))
    , m_ui(new Ui::DeviceManagerUI)
{
    setObjectName(QStringLiteral("DeviceManagerUI"));
    m_ui->setupUi(this);
    // Wide enough that showing a stored sort order never clamps it (which would write it back).
    m_ui->deviceOrderSpinBox->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    m_ui->controlSortOrderBox->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());

    m_ui->nodeEditors->setCurrentIndex(WelcomePage);
    m_proxy->setSourceModel(m_adapter.get());
    m_proxy->setDynamicSortFilter(true);
    m_ui->componentTree->setSortingEnabled(true);
    m_ui->componentTree->setModel(m_proxy.get());
    m_ui->componentTree->sortByColumn(0, Qt::AscendingOrder);

    m_model->load();
    connect(
        m_model.get(), &DeviceManagerModel::dataChanged, this, &DeviceManagerUI::deviceManagerDataChanged);
    connect(m_model.get(), &DeviceManagerModel::objectDeleted, this,
        &DeviceManagerUI::deviceManagerObjectDeleted);
    connect(m_model.get(), &DeviceManagerModel::controlAdded, this, &DeviceManagerUI::onExpectedNewControl);
    connect(m_model.get(), &DeviceManagerModel::deviceAdded, this, &DeviceManagerUI::onExpectedNewDevice);
    connect(
        m_model.get(), &DeviceManagerModel::componentAdded, this, &DeviceManagerUI::onExpectedNewComponent);
    // A reload rebuilds the tree: the shown object is selected again, or nothing when it is gone.
    connect(m_model.get(), &DeviceManagerModel::loaded, this, [this] {
        if (m_currentId != 0 && !selectObject(m_currentId, m_currentType))
            on_componentTree_nodeSelected(QModelIndex(), QModelIndex());
    });

    m_senderId = QStringLiteral("DeviceManagerUI / ") + QUuid::createUuid().toString();
    auto* editorLayout = new QHBoxLayout(m_ui->cmEditor);
    editorLayout->setContentsMargins(0, 0, 0, 0);

    m_deviceManager->start();

    m_ui->actionAdd_Device->setEnabled(false);
    m_ui->actionAdd_Control->setEnabled(false);
    m_ui->actionDelete->setEnabled(false);
    m_ui->voiceSettings->setEnabled(false);

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("contextMenu"));
    m_contextMenu->addActions(
        { m_ui->actionRename, m_ui->actionCopy_Control_Path, m_ui->voiceSettings, m_ui->actionDelete });
    m_contextMenu->addSeparator();
    m_contextMenu->addActions({ m_ui->actionAdd_Component, m_ui->actionAdd_Device, m_ui->actionAdd_Control });
    connect(m_ui->componentTree, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { m_contextMenu->exec(m_ui->componentTree->viewport()->mapToGlobal(at)); });
}

DeviceManagerUI::~DeviceManagerUI()
{
    m_deviceManager->stop();
    // The tree goes with the form; it must not outlive the proxy it shows.
    m_ui->componentTree->setModel(nullptr);
    m_ui.reset();
}

DeviceManagerModel* DeviceManagerUI::model() const
{
    return m_model.get();
}

VoiceSettings* DeviceManagerUI::voiceSettingsDialog() const
{
    return m_voiceSettings.get();
}

bool DeviceManagerUI::selectObject(quint64 id, DMObject::Type type)
{
    const QModelIndex source = m_adapter->findNodeIndex(id, type, QModelIndex());
    if (!source.isValid())
        return false;
    const QModelIndex shown = m_proxy->mapFromSource(source);
    if (!shown.isValid())
        return false;
    m_ui->componentTree->setCurrentIndex(shown);
    m_ui->componentTree->scrollTo(shown);
    return true;
}

void DeviceManagerUI::removePluginEditor()
{
    const auto children = m_ui->cmEditor->children();
    for (QObject* child : children) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
}

void DeviceManagerUI::addPluginEditor(QWidget* editor)
{
    if (editor)
        m_ui->cmEditor->layout()->addWidget(editor);
}

IZandorComponentManager* DeviceManagerUI::componentManagerOf(
    quint64 pluginId, QString* pluginName, bool* loaded)
{
    QSharedPointer<IZandorDevice> device = m_plugins.device(pluginId, true);
    if (loaded)
        *loaded = !device.isNull();
    if (!device)
        return nullptr;
    if (pluginName)
        *pluginName = device->name();
    return device->componentManager();
}

IZandorComponentManager* DeviceManagerUI::loadedComponentManager(
    quint64 pluginId, const char* method, QString* pluginName)
{
    bool loaded = false;
    IZandorComponentManager* manager = componentManagerOf(pluginId, pluginName, &loaded);
    if (!loaded)
        qCDebug(lcFrontEnd) << (QByteArray(method) + " / cannot find plugin").constData();
    return manager;
}

bool DeviceManagerUI::showNewObjectEditor(const std::function<QWidget*(QWidget*)>& makeEditor)
{
    auto* dialog = new QScriptDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (QWidget* editor = makeEditor(dialog)) {
        if (editor->parentWidget() != dialog)
            editor->setParent(dialog);
        connect(editor, &QObject::destroyed, dialog, &QWidget::close);
        dialog->show();
        return true;
    }
    dialog->deleteLater();
    return false;
}

void DeviceManagerUI::on_componentTree_nodeSelected(QModelIndex current, QModelIndex previous)
{
    if (!current.isValid()) {
        m_currentId = 0;
        m_currentType = DMObject::NONE;
        m_ui->actionRename->setEnabled(false);
        m_ui->actionAdd_Device->setEnabled(false);
        m_ui->actionAdd_Control->setEnabled(false);
        m_ui->actionDelete->setEnabled(false);
        m_ui->voiceSettings->setEnabled(false);
        m_ui->nodeEditors->setCurrentIndex(WelcomePage);
        return;
    }
    DMObject* object = DeviceManagerModelAdapter::object(m_proxy->mapToSource(current));
    m_ui->actionRename->setEnabled(true);
    if (current != previous)
        displayFields(object);
}

void DeviceManagerUI::displayFields(DMObject* object)
{
    if (!object) {
        qCDebug(lcFrontEnd) << "DeviceManagerUI::displayFields / null object received. bailing";
        return;
    }
    m_currentType = object->type();
    m_currentId = object->id();
    removePluginEditor();

    int flags = fallbackFlags;
    switch (m_currentType) {
    case DMObject::COMPONENT: {
        auto* component = static_cast<Component*>(object);
        statusBar()->showMessage(tr("Component %1").arg(component->id()));
        m_ui->componentEnabled->setChecked(component->enabled());
        m_ui->nodeEditors->setCurrentIndex(ComponentPage);
        m_ui->nodeEditors->setVisible(true);
        m_ui->voiceSettings->setEnabled(false);
        m_ui->actionCopy_Control_Path->setEnabled(false);
        bool loaded = false;
        QString pluginName;
        IZandorComponentManager* manager = componentManagerOf(component->pluginId(), &pluginName, &loaded);
        if (!loaded) {
            m_ui->componentInfoText->setText(tr("Plugin not enabled for this Component"));
        } else if (!manager) {
            m_ui->componentInfoText->setText(tr("%1 does not have a component manager.").arg(pluginName));
        } else {
            flags = int(manager->flags(component));
            if (flags & IZandorComponentManager::EditComponent)
                addPluginEditor(manager->editComponent(component, nullptr));
            m_ui->componentInfoText->setText(tr("Component for %1").arg(pluginName));
        }
        break;
    }
    case DMObject::DEVICE: {
        auto* device = static_cast<Device*>(object);
        m_ui->voiceSettings->setEnabled(false);
        statusBar()->showMessage(tr("Device %1").arg(device->id()));
        m_ui->deviceEnabled->setChecked(device->enabled());
        m_ui->actionCopy_Control_Path->setEnabled(false);
        m_ui->deviceOrderSpinBox->setValue(device->sortOrder());
        m_ui->devTemplateCombo->setCurrentText(device->devTemplate());
        switch (device->status()) {
        case Device::UNKNOWN:
            m_ui->deviceStatus->setText(tr("UNKNOWN"));
            break;
        case Device::OK:
            m_ui->deviceStatus->setText(tr("OK"));
            break;
        case Device::ERROR:
            m_ui->deviceStatus->setText(tr("ERROR"));
            break;
        }
        m_ui->nodeEditors->setCurrentIndex(DevicePage);
        m_ui->nodeEditors->setVisible(true);
        m_ui->locationLabel->setText(m_locationPicker->locationName(device->locationId()));
        m_locationPicker->setLocationId(device->locationId());
        Component* component = device->component();
        IZandorComponentManager* manager
            = component ? componentManagerOf(component->pluginId(), nullptr, nullptr) : nullptr;
        if (manager) {
            flags = int(manager->flags(device));
            if (flags & IZandorComponentManager::EditDevice)
                addPluginEditor(manager->editDevice(device, nullptr));
        }
        break;
    }
    case DMObject::CONTROL:
        if (!displayControl(static_cast<Control*>(object), &flags))
            return;
        break;
    default:
        m_ui->nodeEditors->setCurrentIndex(WelcomePage);
        break;
    }
    updateActions(flags);
}

void DeviceManagerUI::updateActions(int flags)
{
    const bool anyObject = m_currentType == DMObject::COMPONENT || m_currentType == DMObject::DEVICE
        || m_currentType == DMObject::CONTROL;
    const bool deviceOrControl = m_currentType == DMObject::DEVICE || m_currentType == DMObject::CONTROL;
    m_ui->actionAdd_Device->setEnabled((flags & IZandorComponentManager::AddDevice) && anyObject);
    m_ui->actionAdd_Control->setEnabled((flags & IZandorComponentManager::AddControl) && deviceOrControl);
    m_ui->actionDelete->setEnabled(
        ((flags & IZandorComponentManager::DeleteComponent) && m_currentType == DMObject::COMPONENT)
        || ((flags & IZandorComponentManager::DeleteDevice) && m_currentType == DMObject::DEVICE)
        || ((flags & IZandorComponentManager::DeleteControl) && m_currentType == DMObject::CONTROL));
    m_ui->actionAdd_Component->setEnabled(true);
}

bool DeviceManagerUI::displayControl(Control* control, int* flags)
{
    m_ui->actionCopy_Control_Path->setEnabled(true);
    QString path;
    m_model->getControlPath(control->id(), path);
    statusBar()->showMessage(tr("Control %1, Path=%2").arg(control->id()).arg(path));
    m_ui->controlSortOrderBox->setValue(control->sortOrder());

    std::unique_ptr<ControlDConfig> config(control->dConfigFactory());
    if (!config) {
        qCDebug(lcFrontEnd) << "DeviceManagerUI::updateFields / control->dConfigFactory was null.";
        return false;
    }
    // The dialog gets the new configuration before the old one goes.
    m_voiceSettings->controlSelected(control, config.get());
    m_controlConfig = std::move(config);
    ControlDConfig* dconfig = m_controlConfig.get();

    Device* device = control->device();
    Component* component = device ? device->component() : nullptr;
    IZandorComponentManager* manager
        = component ? componentManagerOf(component->pluginId(), nullptr, nullptr) : nullptr;
    if (manager) {
        *flags = int(manager->flags(control));
        if (*flags & IZandorComponentManager::EditControl)
            addPluginEditor(manager->editControl(control, nullptr));
    }

    m_ui->voiceSettings->setEnabled(false);
    const QString value = control->value();
    switch (control->dtype()) {
    case Control::LABEL:
        if (auto* label = dynamic_cast<LabelControlDConfig*>(dconfig)) {
            m_ui->labelControl->setText(label->formatString().arg(value));
            m_ui->formatStringEdit->setText(label->formatString());
        } else {
            m_ui->labelControl->setText(value);
            m_ui->formatStringEdit->setText(QStringLiteral("%1"));
        }
        m_ui->labelControlEdit->setText(value);
        break;
    case Control::EDIT:
        m_ui->editControl->setText(value);
        break;
    case Control::TOGGLE:
        m_ui->toggleControl->setChecked(value.toInt() != 0);
        m_ui->voiceSettings->setEnabled(true);
        break;
    case Control::BUTTON:
        m_ui->voiceSettings->setEnabled(true);
        break;
    case Control::RANGE: {
        if (auto* range = dynamic_cast<RangeControlDConfig*>(dconfig)) {
            m_ui->minConfig->setValue(range->minimum());
            m_ui->maxConfig->setValue(range->maximum());
            m_ui->stepConfig->setValue(range->step());
            // A new range clamps the slider's old value: showing a control must never send one.
            const QSignalBlocker blocker(m_ui->rangeControl);
            m_ui->rangeControl->setMaximum(range->maximum());
            m_ui->rangeControl->setMinimum(range->minimum());
            m_ui->rangeControl->setSingleStep(range->step());
        } else {
            qCDebug(lcFrontEnd) << "DeviceManagerUI::updateFields / could not cast to RangeControlDConfig";
        }
        {
            const QSignalBlocker blocker(m_ui->rangeControl);
            m_ui->rangeControl->setValue(int(value.toDouble()));
        }
        m_ui->rangeLabel->setText(tr("Value: %1").arg(m_ui->rangeControl->value()));
        m_ui->voiceSettings->setEnabled(true);
        break;
    }
    case Control::URL:
        m_ui->urlEdit->setText(value);
        break;
    case Control::CCF: {
        CCFValue ccf;
        ccf.deserialize(value);
        m_ui->oddCCF->setText(ccf.oddCCF(false));
        m_ui->evenCCF->setText(ccf.evenCCF(false));
        m_ui->ccfRepeats->setValue(ccf.repeats());
        break;
    }
    case Control::LIST:
        fillListPage(control, dconfig);
        m_ui->voiceSettings->setEnabled(true);
        break;
    default:
        break;
    }
    if (control->dtype() >= Control::LABEL && control->dtype() <= Control::LIST)
        m_ui->controlStackedWidget->setCurrentIndex(control->dtype());
    m_ui->nodeEditors->setCurrentIndex(ControlPage);
    m_ui->nodeEditors->setVisible(true);
    return true;
}

void DeviceManagerUI::fillListPage(Control* control, ControlDConfig* dconfig)
{
    auto* list = dynamic_cast<ListDConfig*>(dconfig);
    if (!list)
        return;
    const QList<ListKeyValueDConfig> pairs = list->values();
    QComboBox* combo = m_ui->keyValueCombo;
    QTableWidget* table = m_ui->keyValueTable;
    const QString value = control->value();

    int choice = -1;
    bool rebuild = pairs.size() != combo->count();
    if (!rebuild) {
        for (int i = 0; i < pairs.size(); ++i) {
            const ListKeyValueDConfig& pair = pairs.at(i);
            if (combo->itemText(i) != pair.key() || combo->itemData(i).toString() != pair.value()) {
                rebuild = true;
                break;
            }
            if (pair.value() == value)
                choice = i;
        }
    }
    if (rebuild) {
        choice = -1;
        const QSignalBlocker blocker(combo);
        combo->clear();
        table->clearContents();
        table->setRowCount(0);
        for (int i = 0; i < pairs.size(); ++i) {
            const ListKeyValueDConfig& pair = pairs.at(i);
            combo->addItem(pair.key(), pair.value());
            table->insertRow(i);
            table->setItem(i, 0, new QTableWidgetItem(pair.key()));
            table->setItem(i, 1, new QTableWidgetItem(pair.value()));
            if (pair.value() == value)
                choice = i;
        }
    }
    if (choice >= 0) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(choice);
    }
    m_ui->controlStackedWidget->setCurrentIndex(Control::LIST);
}

void DeviceManagerUI::requestValue(const QString& value)
{
    m_commands.changeControlValueRequest(m_currentId, value, m_senderId)->execute();
}

Control* DeviceManagerUI::currentControl() const
{
    return m_currentType == DMObject::CONTROL ? m_model->findControl(m_currentId) : nullptr;
}

Device* DeviceManagerUI::currentDevice() const
{
    return m_currentType == DMObject::DEVICE ? m_model->findDevice(m_currentId) : nullptr;
}

template <typename Config> std::unique_ptr<Config> DeviceManagerUI::configOfKind(Control* control)
{
    // Built on the stored configuration, so that fields this page does not edit (the voice
    // settings) survive the write.
    std::unique_ptr<ControlDConfig> stored(control->dConfigFactory());
    if (auto* typed = dynamic_cast<Config*>(stored.get())) {
        stored.release();
        return std::unique_ptr<Config>(typed);
    }
    return std::make_unique<Config>();
}

void DeviceManagerUI::deviceManagerDataChanged(DMObject* object)
{
    if (object && object->id() == m_currentId && object->type() == m_currentType)
        displayFields(object);
}

void DeviceManagerUI::deviceManagerObjectDeleted(quint64 id, DMObject::Type type)
{
    if (id != m_currentId || type != m_currentType)
        return;
    // The shown object is gone: its plug-in editor goes with it and nothing stays selected.
    m_ui->nodeEditors->hide();
    removePluginEditor();
    m_ui->componentTree->setCurrentIndex(QModelIndex());
    if (m_currentId != 0)
        on_componentTree_nodeSelected(QModelIndex(), QModelIndex());
}

void DeviceManagerUI::selectNew(quint64 id, DMObject::Type type)
{
    selectObject(id, type);
}

void DeviceManagerUI::onExpectedNewControl(quint64 id)
{
    selectNew(id, DMObject::CONTROL);
}

void DeviceManagerUI::onExpectedNewDevice(quint64 id)
{
    selectNew(id, DMObject::DEVICE);
}

void DeviceManagerUI::onExpectedNewComponent(quint64 id)
{
    selectNew(id, DMObject::COMPONENT);
}

void DeviceManagerUI::on_actionClose_triggered()
{
    close();
}

void DeviceManagerUI::on_actionAdd_Component_triggered()
{
    PluginListModel plugins(m_pluginChannel, false, true, true);
    if (m_pluginChannel)
        m_pluginChannel->requestDevices(1000);
    auto* picker = new PluginPicker(&plugins, 0, this);
    const int result = picker->exec();
    const quint64 pluginId = picker->pluginId();
    // The picker shows the list model that goes at the end of this function.
    delete picker;
    if (result != QDialog::Accepted)
        return;

    QString pluginName;
    IZandorComponentManager* manager
        = loadedComponentManager(pluginId, "DeviceManagerUI::on_actionAdd_Component_triggered", &pluginName);
    if (!manager)
        return;
    m_model->expectNewNode(std::numeric_limits<quint64>::max(), DMObject::NONE);
    if (showNewObjectEditor([manager](QWidget* dialog) { return manager->newComponent(dialog); }))
        return;
    ComponentPtr component(new Component);
    component->setPluginId(pluginId);
    component->setName(tr("New ") + pluginName + tr(" component"));
    component->setEnabled(true);
    m_model->addComponent(component);
}

void DeviceManagerUI::on_actionAdd_Device_triggered()
{
    Component* component = nullptr;
    switch (m_currentType) {
    case DMObject::COMPONENT:
        component = m_model->findComponent(m_currentId);
        break;
    case DMObject::DEVICE:
        if (Device* device = m_model->findDevice(m_currentId))
            component = device->component();
        break;
    case DMObject::CONTROL:
        if (Control* control = m_model->findControl(m_currentId))
            component = control->device() ? control->device()->component() : nullptr;
        break;
    default:
        break;
    }
    if (!component) {
        qCDebug(lcFrontEnd) << "DeviceManagerUI::on_actionAdd_Device_triggered / could not find component.";
        return;
    }
    IZandorComponentManager* manager = loadedComponentManager(
        component->pluginId(), "DeviceManagerUI::on_actionAdd_Device_triggered", nullptr);
    if (!manager)
        return;
    m_model->expectNewNode(component->id(), DMObject::COMPONENT);
    showNewObjectEditor(
        [manager, component](QWidget* dialog) { return manager->newDevice(component, dialog); });
}

void DeviceManagerUI::on_actionAdd_Control_triggered()
{
    Device* device = nullptr;
    if (m_currentType == DMObject::DEVICE) {
        device = m_model->findDevice(m_currentId);
    } else if (m_currentType == DMObject::CONTROL) {
        Control* control = m_model->findControl(m_currentId);
        if (!control) {
            qCDebug(lcFrontEnd) << "DeviceManagerUI::on_actionAdd_Control_triggered / could not find control.";
            return;
        }
        device = control->device();
    } else {
        qCDebug(lcFrontEnd) << "DeviceManagerUI::on_actionAdd_Control_triggered / invalid node.";
        return;
    }
    if (!device) {
        qCDebug(lcFrontEnd) << "DeviceManagerUI::on_actionAdd_Control_triggered / could not find device.";
        return;
    }
    Component* component = device->component();
    IZandorComponentManager* manager = loadedComponentManager(
        component ? component->pluginId() : 0, "DeviceManagerUI::on_actionAdd_Control_triggered", nullptr);
    if (!manager)
        return;
    auto* tool = new QWidget(this, Qt::Tool);
    new QVBoxLayout(tool);
    m_model->expectNewNode(device->id(), DMObject::DEVICE);
    if (QWidget* editor = manager->newControl(device, tool)) {
        tool->layout()->addWidget(editor);
        connect(editor, &QObject::destroyed, tool, &QObject::deleteLater);
        tool->show();
        return;
    }
    tool->deleteLater();
}

void DeviceManagerUI::on_actionDelete_triggered()
{
    QString question;
    switch (m_currentType) {
    case DMObject::COMPONENT:
        question = tr("Are you sure you want to delete this component?");
        break;
    case DMObject::DEVICE:
        question = tr("Are you sure you want to delete this device?");
        break;
    case DMObject::CONTROL:
        question = tr("Are you sure you want to delete this control?");
        break;
    default:
        return;
    }
    const DMObject::Type type = m_currentType;
    const quint64 id = m_currentId;
    if (QMessageBox::question(
            this, tr("Are you sure?"), question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    if (type == DMObject::COMPONENT)
        m_model->deleteComponent(id);
    else if (type == DMObject::DEVICE)
        m_model->deleteDevice(id);
    else
        m_model->deleteControl(id);
}

void DeviceManagerUI::on_actionRename_triggered()
{
    const QModelIndex current = m_ui->componentTree->currentIndex();
    if (current.isValid())
        m_ui->componentTree->edit(current);
}

void DeviceManagerUI::on_actionCopy_Control_Path_triggered()
{
    if (m_currentType != DMObject::CONTROL)
        return;
    QString path;
    if (m_model->getControlPath(m_currentId, path))
        QApplication::clipboard()->setText(path);
    else
        qCDebug(lcFrontEnd) << "DeviceManagerUI::on_actionCopy_Control_Path_triggered / hmm couldn't get path."
                 << m_currentId;
}

void DeviceManagerUI::on_actionManual_triggered()
{
    emit showHelp(QStringLiteral("Device_Manager"));
}

void DeviceManagerUI::on_voiceSettings_triggered()
{
    m_voiceSettings->setModal(true);
    m_voiceSettings->exec();
}

void DeviceManagerUI::on_componentEnabled_toggled(bool checked)
{
    if (m_currentType != DMObject::COMPONENT)
        return;
    if (Component* component = m_model->findComponent(m_currentId))
        component->setEnabled(checked);
}

void DeviceManagerUI::on_deviceEnabled_toggled(bool checked)
{
    if (Device* device = currentDevice())
        device->setEnabled(checked);
}

void DeviceManagerUI::on_deviceOrderSpinBox_valueChanged(int value)
{
    if (Device* device = currentDevice())
        device->setSortOrder(value);
}

void DeviceManagerUI::on_controlSortOrderBox_valueChanged(int value)
{
    if (Control* control = currentControl())
        control->setSortOrder(value);
}

void DeviceManagerUI::on_devTemplateCombo_currentTextChanged(QString text)
{
    if (Device* device = currentDevice())
        device->setDevTemplate(text);
}

void DeviceManagerUI::on_pickLocationButton_clicked()
{
    if (m_locationPicker->exec() != QDialog::Accepted)
        return;
    Device* device = currentDevice();
    if (!device)
        return;
    const quint64 location = m_locationPicker->locationId();
    device->setLocationId(location);
    m_ui->locationLabel->setText(m_locationPicker->locationName(location));
}

void DeviceManagerUI::on_labelControlSubmit_clicked()
{
    requestValue(m_ui->labelControlEdit->text());
}

void DeviceManagerUI::on_labelDConfigSubmit_clicked()
{
    Control* control = currentControl();
    if (!control)
        return;
    std::unique_ptr<LabelControlDConfig> config = configOfKind<LabelControlDConfig>(control);
    config->setFormatString(m_ui->formatStringEdit->text());
    control->setDconfig(config->serialize());
    // The model may already have shown the control again for the change; a second look is cheap.
    if (Control* still = currentControl())
        displayFields(still);
}

void DeviceManagerUI::on_editControlSubmit_clicked()
{
    requestValue(m_ui->editControl->text());
}

void DeviceManagerUI::on_toggleControl_clicked()
{
    requestValue(m_ui->toggleControl->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void DeviceManagerUI::on_buttonControl_clicked()
{
    requestValue(QStringLiteral("1"));
}

void DeviceManagerUI::on_rangeControl_valueChanged(int value)
{
    requestValue(QString::number(value));
    m_ui->rangeLabel->setText(tr("Value: %1").arg(value));
}

void DeviceManagerUI::on_rangeControl_sliderMoved(int position)
{
    m_ui->rangeLabel->setText(tr("Value: %1").arg(position));
}

void DeviceManagerUI::on_rangeSubmit_clicked()
{
    Control* control = currentControl();
    if (!control)
        return;
    std::unique_ptr<RangeControlDConfig> config = configOfKind<RangeControlDConfig>(control);
    config->setMinimum(m_ui->minConfig->value());
    config->setMaximum(m_ui->maxConfig->value());
    config->setStep(m_ui->stepConfig->value());
    // The slider follows the new range without sending the position it may be clamped to.
    {
        const QSignalBlocker blocker(m_ui->rangeControl);
        m_ui->rangeControl->setMaximum(config->maximum());
        m_ui->rangeControl->setMinimum(config->minimum());
        m_ui->rangeControl->setSingleStep(config->step());
    }
    control->setDconfig(config->serialize());
}

void DeviceManagerUI::on_urlEditSubmit_clicked()
{
    requestValue(m_ui->urlEdit->text());
    if (Control* control = currentControl())
        displayFields(control);
}

void DeviceManagerUI::on_ccfSubmit_clicked()
{
    CCFValue ccf;
    ccf.setOddCCF(m_ui->oddCCF->text());
    ccf.setEvenCCF(m_ui->evenCCF->text());
    ccf.setRepeats(m_ui->ccfRepeats->value());
    requestValue(ccf.serialize());
}

void DeviceManagerUI::on_keyValueCombo_currentIndexChanged(int index)
{
    if (!currentControl() || index < 0)
        return;
    requestValue(m_ui->keyValueCombo->itemData(index).toString());
}

void DeviceManagerUI::on_addKeyValue_clicked()
{
    m_ui->keyValueTable->insertRow(m_ui->keyValueTable->rowCount());
}

void DeviceManagerUI::on_removeKeyValue_clicked()
{
    if (QMessageBox::question(this, tr("Are you sure?"),
            tr("Are you sure you want to delete this key-value pair?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    const int row = m_ui->keyValueTable->currentRow();
    if (row >= 0)
        m_ui->keyValueTable->removeRow(row);
}

void DeviceManagerUI::swapRows(int row, int other)
{
    QTableWidget* table = m_ui->keyValueTable;
    for (int column = 0; column < 2; ++column) {
        QTableWidgetItem* first = table->item(row, column);
        QTableWidgetItem* second = table->item(other, column);
        const QString firstText = first ? first->text() : QString();
        const QString secondText = second ? second->text() : QString();
        table->setItem(row, column, new QTableWidgetItem(secondText));
        table->setItem(other, column, new QTableWidgetItem(firstText));
    }
    table->setCurrentCell(other, 0);
    table->selectRow(other);
}

void DeviceManagerUI::on_moveKeyValueUp_clicked()
{
    const int row = m_ui->keyValueTable->currentRow();
    if (row > 0)
        swapRows(row, row - 1);
}

void DeviceManagerUI::on_moveKeyValueDown_clicked()
{
    const int row = m_ui->keyValueTable->currentRow();
    if (row >= 0 && row < m_ui->keyValueTable->rowCount() - 1)
        swapRows(row, row + 1);
}

void DeviceManagerUI::on_keyValueApply_clicked()
{
    Control* control = currentControl();
    if (!control || control->dtype() != Control::LIST)
        return;
    std::unique_ptr<ListDConfig> stored = configOfKind<ListDConfig>(control);
    // A fresh list keeps the voice settings of the stored one but none of its pairs.
    auto config = std::make_unique<ListDConfig>();
    config->setVoiceCommand(stored->voiceCommand());
    config->setVoiceSupport(stored->hasVoiceSupport());
    config->setAllowResetAfterXSeconds(stored->allowResetAfterXSeconds());
    QTableWidget* table = m_ui->keyValueTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* key = table->item(row, 0);
        QTableWidgetItem* value = table->item(row, 1);
        config->addKV(key ? key->text() : QString(), value ? value->text() : QString());
    }
    control->setDconfig(config->serialize());
    if (Control* still = currentControl())
        displayFields(still);
}
