#pragma once

// Plug-in entries as the back end's plug-in list reports them.

#include "shared/plugincommunications.h"

inline PluginDevicePtr pluginDevice(
    int id, const QString& name, bool enabled = true, bool hasComponent = true)
{
    PluginDevicePtr device(new PluginDevice);
    device->setId(id);
    device->setName(name);
    device->setEnabled(enabled);
    device->setHasComponent(hasComponent);
    return device;
}
