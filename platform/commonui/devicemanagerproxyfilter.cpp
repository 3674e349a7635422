#include "commonui/devicemanagerproxyfilter.h"

#include "commonui/devicemanagermodeladapter.h"

namespace Nortavex
{

DeviceManagerProxyFilter::DeviceManagerProxyFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

DeviceManagerProxyFilter::~DeviceManagerProxyFilter() = default;

void DeviceManagerProxyFilter::setNoEmptyDevices(bool hide)
{
    m_noEmptyDevices = hide;
    invalidateFilter();
}

void DeviceManagerProxyFilter::setNoEmptyLocations(bool hide)
{
    m_noEmptyLocations = hide;
    invalidateFilter();
}

void DeviceManagerProxyFilter::setAllowableControlDTypes(const QList<int>& dtypes)
{
    m_dtypes = dtypes;
    invalidateFilter();
}

bool DeviceManagerProxyFilter::hasAllowedControl(const QModelIndex& sourceIndex) const
{
    const QAbstractItemModel* source = sourceModel();
    DMObject* item = DeviceManagerModelAdapter::object(sourceIndex);
    if (!item)
        return false;
    if (auto* control = qobject_cast<Control*>(item))
        return m_dtypes.isEmpty() || m_dtypes.contains(control->dtype());
    const int rows = source->rowCount(sourceIndex);
    for (int row = 0; row < rows; ++row) {
        if (hasAllowedControl(source->index(row, 0, sourceIndex)))
            return true;
    }
    return false;
}

bool DeviceManagerProxyFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex at = sourceModel()->index(sourceRow, 0, sourceParent);
    DMObject* item = DeviceManagerModelAdapter::object(at);
    if (!item)
        return true;
    switch (item->type()) {
    case DMObject::CONTROL:
        return m_dtypes.isEmpty() || m_dtypes.contains(static_cast<Control*>(item)->dtype());
    case DMObject::DEVICE:
        return !m_noEmptyDevices || hasAllowedControl(at);
    case DMObject::COMPONENT:
    case DMObject::LOCATION:
        return !m_noEmptyLocations || hasAllowedControl(at);
    default:
        return true;
    }
}

bool DeviceManagerProxyFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int leftOrder = left.data(DeviceManagerModelAdapter::SortOrderRole).toInt();
    const int rightOrder = right.data(DeviceManagerModelAdapter::SortOrderRole).toInt();
    if (leftOrder != rightOrder)
        return leftOrder < rightOrder;
    return QString::localeAwareCompare(left.data().toString(), right.data().toString()) < 0;
}

} // namespace Nortavex
