#pragma once

#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagersyncsignals.h"
#include "shared/location.h"

#include <QDialog>

class QListWidget;

namespace Nortavex
{

// Chooses the location of a device among the back end's locations, which it follows through the
// sync signals. The first row stands for no location (id 0).
class LocationPickerDialog : public QDialog
{
    Q_OBJECT
public:
    LocationPickerDialog(
        IDeviceManagerSyncSignals& sync, IDeviceManagerCommands& commands, QWidget* parent = nullptr);
    ~LocationPickerDialog() override;

    quint64 locationId() const { return m_locationId; }
    void setLocationId(quint64 id);
    // Empty for an unknown id.
    QString locationName(quint64 id) const;
    QList<LocationPtr> locations() const { return m_locations; }
    QListWidget* list() const { return m_list; }

public slots:
    void accept() override;

private:
    void setLocations(const QList<LocationPtr>& locations);
    void selectCurrent();

    IDeviceManagerCommands& m_commands;
    QList<LocationPtr> m_locations;
    quint64 m_locationId = 0;
    QListWidget* m_list;
};

} // namespace Nortavex
