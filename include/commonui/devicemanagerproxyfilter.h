#pragma once

#include <QList>
#include <QSortFilterProxyModel>

namespace Nortavex
{

// Sorts a device-manager tree by sort order, then name, and can hide controls of kinds a picker
// does not want together with the devices and locations left empty by that.
class DeviceManagerProxyFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit DeviceManagerProxyFilter(QObject* parent = nullptr);
    ~DeviceManagerProxyFilter() override;

    void setNoEmptyDevices(bool hide);
    void setNoEmptyLocations(bool hide);
    // Empty: every kind is allowed.
    void setAllowableControlDTypes(const QList<int>& dtypes);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool hasAllowedControl(const QModelIndex& sourceIndex) const;

    bool m_noEmptyDevices = false;
    bool m_noEmptyLocations = false;
    QList<int> m_dtypes;
};

} // namespace Nortavex
