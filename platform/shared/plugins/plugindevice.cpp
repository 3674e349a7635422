#include "shared/plugindevice.h"

PluginDevice::PluginDevice(QObject* parent)
    : QObject(parent)
{
}

PluginDevice::PluginDevice(const PluginDevice& other, QObject* parent)
    : QObject(parent)
    , m_id(other.m_id)
    , m_name(other.m_name)
    , m_description(other.m_description)
    , m_enabled(other.m_enabled)
    , m_hasComponent(other.m_hasComponent)
{
}

PluginDevice::~PluginDevice() = default;

namespace
{

const quint8 kPresent = 1;
const quint8 kNull = 0;

} // namespace

QDataStream& operator<<(QDataStream& stream, const PluginDevicePtr& device)
{
    if (!device) {
        stream << kNull;
        return stream;
    }
    stream << kPresent << qint32(device->id()) << device->name() << device->description() << device->enabled()
           << device->hasComponent();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, PluginDevicePtr& device)
{
    device.reset();
    quint8 marker = 0;
    stream >> marker;
    if (stream.status() != QDataStream::Ok || marker == kNull)
        return stream;
    if (marker != kPresent) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    qint32 id = 0;
    QString name, description;
    bool enabled = false, hasComponent = false;
    stream >> id >> name >> description >> enabled >> hasComponent;
    if (stream.status() != QDataStream::Ok)
        return stream;
    device.reset(new PluginDevice);
    device->setId(id);
    device->setName(name);
    device->setDescription(description);
    device->setEnabled(enabled);
    device->setHasComponent(hasComponent);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const QList<PluginDevicePtr>& devices)
{
    stream << quint32(devices.size());
    for (const PluginDevicePtr& device : devices)
        stream << device;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QList<PluginDevicePtr>& devices)
{
    devices.clear();
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return stream;
    if (count > PluginDevice::MaxDevices) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    for (quint32 i = 0; i < count; ++i) {
        PluginDevicePtr device;
        stream >> device;
        if (stream.status() != QDataStream::Ok) {
            devices.clear();
            return stream;
        }
        devices.append(device);
    }
    return stream;
}
