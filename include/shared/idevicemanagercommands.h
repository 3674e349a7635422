#pragma once

#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/icontrolidsbypathcommand.h"
#include "shared/idevicemanagerrequest.h"

#include <QString>

namespace Nortavex
{

// The requests that change or read the back end's device manager. The front end sends them over
// the "dm." channel; the back end has a local implementation with the same behaviour. Every call
// returns a request that the caller starts at once; outcomes come back as sync signals.
class IDeviceManagerCommands
{
public:
    virtual ~IDeviceManagerCommands() = default;

    // Routed to the plug-in that owns the control; no answer.
    virtual DeviceManagerRequestPtr changeControlValue(
        quint64 controlId, const QString& value, const QString& sender)
        = 0;
    DeviceManagerRequestPtr changeControlValueRequest(
        quint64 controlId, const QString& value, const QString& sender)
    {
        return changeControlValue(controlId, value, sender);
    }
    virtual ControlIdsByPathCommandPtr controlIdsByPath(const QString& path, const QString& sender) = 0;

    // The whole store, answered as loaded() on the sync signals of the asking front end.
    virtual DeviceManagerRequestPtr load() = 0;

    // A component with its devices and controls; every object gets a new id.
    virtual DeviceManagerRequestPtr addComponent(
        const Component& component, const QString& sender = QString())
        = 0;
    virtual DeviceManagerRequestPtr updateComponent(
        const Component& component, const QString& sender = QString())
        = 0;
    virtual DeviceManagerRequestPtr deleteComponent(quint64 componentId, const QString& sender = QString())
        = 0;
    // A device id already stored: its Qt children are new controls to add under that device.
    // Otherwise a new device (with its controls) under its componentId.
    virtual DeviceManagerRequestPtr addDevice(const Device& device, const QString& sender = QString()) = 0;
    virtual DeviceManagerRequestPtr updateDevice(const Device& device, const QString& sender = QString()) = 0;
    virtual DeviceManagerRequestPtr deleteDevice(quint64 deviceId, const QString& sender = QString()) = 0;
    // A new control under its deviceId.
    virtual DeviceManagerRequestPtr addControl(const Control& control, const QString& sender = QString()) = 0;
    // Stores every field but the value (values change through changeControlValue only).
    virtual DeviceManagerRequestPtr updateControl(const Control& control, const QString& sender = QString())
        = 0;
    virtual DeviceManagerRequestPtr deleteControl(quint64 controlId, const QString& sender = QString()) = 0;
    // Only the configuration text of one component, device or control (what plug-in editors change).
    virtual DeviceManagerRequestPtr updateConfig(
        DMObject::Type type, quint64 id, const QString& config, const QString& sender = QString())
        = 0;

    virtual DeviceManagerRequestPtr addLocation(const QString& name) = 0;
    virtual DeviceManagerRequestPtr renameLocation(quint64 locationId, const QString& name) = 0;
    // Devices in that location are moved to no location (0).
    virtual DeviceManagerRequestPtr deleteLocation(quint64 locationId) = 0;
};

} // namespace Nortavex
