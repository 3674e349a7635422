#include "commonui/locationpickerdialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace Nortavex
{

LocationPickerDialog::LocationPickerDialog(
    IDeviceManagerSyncSignals& sync, IDeviceManagerCommands& commands, QWidget* parent)
    : QDialog(parent)
    , m_commands(commands)
    , m_list(new QListWidget(this))
{
    setWindowTitle(tr("Pick Location"));
    m_list->setObjectName(QStringLiteral("locationList"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &LocationPickerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LocationPickerDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &LocationPickerDialog::accept);
    connect(&sync, &IDeviceManagerSyncSignals::loaded, this,
        [this](ComponentList, QList<LocationPtr> locations) { setLocations(locations); });
    connect(&sync, &IDeviceManagerSyncSignals::locationsChanged, this, &LocationPickerDialog::setLocations);
    setLocations({});
}

LocationPickerDialog::~LocationPickerDialog() = default;

void LocationPickerDialog::setLocations(const QList<LocationPtr>& locations)
{
    m_locations.clear();
    for (const LocationPtr& location : locations) {
        if (location)
            m_locations << location;
    }
    m_list->clear();
    auto* none = new QListWidgetItem(tr("(no location)"), m_list);
    none->setData(Qt::UserRole, quint64(0));
    for (const LocationPtr& location : qAsConst(m_locations)) {
        auto* item = new QListWidgetItem(location->name(), m_list);
        item->setData(Qt::UserRole, location->id());
    }
    selectCurrent();
}

void LocationPickerDialog::selectCurrent()
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toULongLong() == m_locationId) {
            m_list->setCurrentRow(row);
            return;
        }
    }
}

void LocationPickerDialog::setLocationId(quint64 id)
{
    m_locationId = id;
    selectCurrent();
}

QString LocationPickerDialog::locationName(quint64 id) const
{
    for (const LocationPtr& location : m_locations) {
        if (location->id() == id)
            return location->name();
    }
    return QString();
}

void LocationPickerDialog::accept()
{
    if (QListWidgetItem* item = m_list->currentItem())
        m_locationId = item->data(Qt::UserRole).toULongLong();
    QDialog::accept();
}

} // namespace Nortavex
