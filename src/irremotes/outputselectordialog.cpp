#include "outputselectordialog.h"

#include "commonui/devicemanagermodel.h"
#include "commonui/devicemanagermodeladapter.h"
#include "commonui/devicemanagerproxyfilter.h"
#include "shared/control.h"
#include "ui_outputselectordialog.h"

using namespace Nortavex;

OutputSelectorDialog::OutputSelectorDialog(
    IZandor6* host, IDeviceManagerSyncSignals& sync, IDeviceManagerCommands& commands, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_model(new DeviceManagerModel(sync, commands, DeviceManagerModel::LocationBase))
    , m_adapter(new DeviceManagerModelAdapter(false, false, m_model.get()))
    , m_filter(new DeviceManagerProxyFilter(this))
    , m_ui(new Ui::OutputSelectorDialog)
{
    m_ui->setupUi(this);
    m_filter->setSourceModel(m_adapter.get());
    m_filter->setAllowableControlDTypes({ Control::CCF });
    m_filter->setNoEmptyDevices(true);
    m_filter->setNoEmptyLocations(true);
    m_ui->treeView->setModel(m_filter);
    m_ui->okButton->setEnabled(false);
    connect(m_model.get(), &DeviceManagerModel::loaded, m_ui->treeView, &QTreeView::expandAll);
    m_model->load();
}

OutputSelectorDialog::~OutputSelectorDialog()
{
    // The view and the filter let go of the models before these go.
    m_ui->treeView->setModel(nullptr);
    delete m_filter;
    delete m_ui;
}

void OutputSelectorDialog::on_treeView_clicked(const QModelIndex& index)
{
    m_ui->okButton->setEnabled(false);
    m_selected = 0;
    if (!index.isValid())
        return;
    const QModelIndex source = m_filter->mapToSource(index);
    DMObject* object = source.isValid() ? DeviceManagerModelAdapter::object(source) : nullptr;
    if (object && object->type() == DMObject::CONTROL) {
        m_ui->okButton->setEnabled(true);
        m_selected = object->id();
    }
}

void OutputSelectorDialog::on_treeView_activated(const QModelIndex& index)
{
    on_treeView_clicked(index);
    if (m_selected != 0)
        accept();
}

void OutputSelectorDialog::on_okButton_clicked()
{
    accept();
}

void OutputSelectorDialog::on_cancelButton_clicked()
{
    m_selected = 0;
    reject();
}
