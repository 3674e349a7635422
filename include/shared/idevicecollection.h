#pragma once

#include <QList>
#include <QObject>

namespace Nortavex
{

class Component;
class Control;
class Device;

// What a host needs to know of a plug-in's share of the device manager; DeviceCollection is the
// one implementation.
class IDeviceCollection : public QObject
{
    Q_OBJECT
public:
    explicit IDeviceCollection(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IDeviceCollection() override = default;

    virtual quint64 pluginId() const = 0;
    virtual QList<Component*> components() const = 0;
    virtual Component* findComponent(quint64 id) const = 0;
    virtual Device* findDevice(quint64 id) const = 0;
    virtual Control* findControl(quint64 id) const = 0;
};

} // namespace Nortavex
