#pragma once

#include "commonui/devicemanagermodel.h"

#include <QWidget>
#include <memory>

class QTreeView;

namespace Nortavex
{
class DeviceManagerModelAdapter;
class DeviceManagerProxyFilter;
class IDeviceManagerCommands;
class IDeviceManagerSyncSignals;
} // namespace Nortavex

// A tree of the device manager (locations, devices, controls) to pick one object from. Every
// selection, the user's or one made with setCurrentItem, is reported through currentChanged; a
// selection asked for before the tree has loaded is made and reported once it has.
class DeviceManagerPickerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceManagerPickerWidget(QWidget* parent = nullptr);
    ~DeviceManagerPickerWidget() override;

    void init(Nortavex::DeviceManagerModel::BASE base, Nortavex::IDeviceManagerSyncSignals& sync,
        Nortavex::IDeviceManagerCommands& commands);
    Nortavex::DeviceManagerProxyFilter* filter() const { return m_filter; }
    void setCurrentItem(Nortavex::DMObject::Type type, quint64 id);
    // The control's path ("location///device///control"); false when the control is unknown.
    bool getControlPath(quint64 controlId, QString& path) const;

    Nortavex::DeviceManagerModel* model() const { return m_model.get(); }
    QTreeView* view() const { return m_view; }

signals:
    void currentChanged(Nortavex::DMObject* object);

private:
    void onLoaded();
    void selectPending();
    void onViewCurrentChanged(const QModelIndex& current);

    std::unique_ptr<Nortavex::DeviceManagerModel> m_model;
    Nortavex::DeviceManagerModelAdapter* m_adapter = nullptr;
    Nortavex::DeviceManagerProxyFilter* m_filter;
    QTreeView* m_view;
    bool m_hasPending = false;
    Nortavex::DMObject::Type m_pendingType = Nortavex::DMObject::NONE;
    quint64 m_pendingId = 0;
    bool m_selecting = false;
};
