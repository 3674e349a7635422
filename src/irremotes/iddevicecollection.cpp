#include "iddevicecollection.h"

#include "idcontrol.h"
#include "iddevice.h"

using namespace Nortavex;

IDDeviceCollection::IDDeviceCollection(quint64 pluginId, QObject* parent)
    : DeviceCollection(pluginId, parent)
{
}

Device* IDDeviceCollection::createDevice(const Device& description, Component* parent)
{
    auto device = new IDDevice(description, parent);
    postCreate(device);
    connect(device, &Device::hardwareStatusChanged, this, &DeviceCollection::hardwareStatusChanged);
    return device;
}

Control* IDDeviceCollection::createControl(const Control& description, Device* parent)
{
    auto control = new IDControl(description, parent);
    postCreate(control);
    return control;
}

void IDDeviceCollection::onChangeControlValueRequest(quint64 controlId, QString value, QString sender)
{
    emit changeControlValueRequest(controlId, value, sender);
}
