#pragma once

#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/location.h"

#include <QObject>

namespace Nortavex
{

// What changed in the back end's device manager. The front end's "dm." channel emits these from
// the back end's notifications; in the back end the device-manager runtime emits them itself.
// Objects handed out are copies: receivers may keep or change them. An added component or device
// comes with its children; an updated one carries only its own fields (its children are unchanged).
class IDeviceManagerSyncSignals : public QObject
{
    Q_OBJECT
public:
    explicit IDeviceManagerSyncSignals(QObject* parent = nullptr);
    ~IDeviceManagerSyncSignals() override;

signals:
    // The whole store, after a load request.
    void loaded(Nortavex::ComponentList components, QList<Nortavex::LocationPtr> locations);
    void componentAdded(Nortavex::ComponentPtr component, QString sender);
    void componentUpdated(Nortavex::ComponentPtr component, QString sender);
    void componentDeleted(quint64 componentId);
    void deviceAdded(Nortavex::DevicePtr device, QString sender);
    void deviceUpdated(Nortavex::DevicePtr device, QString sender);
    void deviceDeleted(quint64 deviceId);
    void controlAdded(Nortavex::ControlPtr control, QString sender);
    void controlUpdated(Nortavex::ControlPtr control, QString sender);
    void controlDeleted(quint64 controlId);
    void controlValueChanged(quint64 controlId, QString value, QString sender);
    void deviceStatusChanged(quint64 deviceId, Nortavex::Device::Status status);
    void locationsChanged(QList<Nortavex::LocationPtr> locations);
};

} // namespace Nortavex
