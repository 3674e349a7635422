#include "commonui/devicemanagerpickerwidget.h"

#include "commonui/devicemanagermodeladapter.h"
#include "commonui/devicemanagerproxyfilter.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Nortavex;

DeviceManagerPickerWidget::DeviceManagerPickerWidget(QWidget* parent)
    : QWidget(parent)
    , m_filter(new DeviceManagerProxyFilter(this))
    , m_view(new QTreeView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setObjectName(QStringLiteral("pickerTree"));
    m_view->setHeaderHidden(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_view);
}

DeviceManagerPickerWidget::~DeviceManagerPickerWidget()
{
    // The view and the filter go before the model they show.
    delete m_view;
    m_view = nullptr;
    m_filter->setSourceModel(nullptr);
    delete m_adapter;
}

void DeviceManagerPickerWidget::init(
    DeviceManagerModel::BASE base, IDeviceManagerSyncSignals& sync, IDeviceManagerCommands& commands)
{
    m_model.reset(new DeviceManagerModel(sync, commands, base));
    m_adapter = new DeviceManagerModelAdapter(false, false, m_model.get());
    m_filter->setSourceModel(m_adapter);
    m_filter->setDynamicSortFilter(true);
    m_view->setModel(m_filter);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) { onViewCurrentChanged(current); });
    connect(m_model.get(), &DeviceManagerModel::loaded, this, &DeviceManagerPickerWidget::onLoaded);
    m_model->load();
}

void DeviceManagerPickerWidget::onLoaded()
{
    m_view->expandAll();
    selectPending();
}

void DeviceManagerPickerWidget::setCurrentItem(DMObject::Type type, quint64 id)
{
    m_hasPending = true;
    m_pendingType = type;
    m_pendingId = id;
    if (m_model && m_model->isLoaded())
        selectPending();
}

void DeviceManagerPickerWidget::selectPending()
{
    if (!m_hasPending || !m_adapter)
        return;
    m_hasPending = false;
    const QModelIndex proxy = m_filter->mapFromSource(m_adapter->findNodeIndex(m_pendingId, m_pendingType));
    if (!proxy.isValid())
        return;
    m_selecting = true;
    m_view->setCurrentIndex(proxy);
    m_view->scrollTo(proxy);
    m_selecting = false;
    emit currentChanged(DeviceManagerModelAdapter::object(m_filter->mapToSource(proxy)));
}

void DeviceManagerPickerWidget::onViewCurrentChanged(const QModelIndex& current)
{
    if (m_selecting || !current.isValid())
        return;
    emit currentChanged(DeviceManagerModelAdapter::object(m_filter->mapToSource(current)));
}

bool DeviceManagerPickerWidget::getControlPath(quint64 controlId, QString& path) const
{
    return m_model && m_model->getControlPath(controlId, path);
}
