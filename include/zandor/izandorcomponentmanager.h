#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/dmobject.h"
#include "zandor/iqueryinterface.h"

class QWidget;

namespace Nortavex
{
class DeviceCollection;
}

// A device's bridge to the device manager: editors for the front end, and signals with which
// the plug-in's editors and collection tell the host what to change.
class IZandorComponentManager : public QObject, public IQueryInterface
{
    Q_OBJECT
public:
    // What a front end may do with an object. 0x40 is given by some plug-ins and read by nobody.
    enum Flag {
        EditComponent = 0x1,
        EditDevice = 0x2,
        EditControl = 0x4,
        DeleteComponent = 0x8,
        DeleteDevice = 0x10,
        DeleteControl = 0x20,
        Reserved40 = 0x40,
        AddDevice = 0x80,
        AddControl = 0x100
    };
    Q_DECLARE_FLAGS(Flags, Flag)
    Q_FLAG(Flags)

    explicit IZandorComponentManager(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IZandorComponentManager() override = default;

    virtual Flags flags(Nortavex::DMObject* object)
    {
        Q_UNUSED(object)
        return Flags();
    }
    virtual QWidget* editComponent(Nortavex::Component* component, QWidget* parent)
    {
        Q_UNUSED(component)
        Q_UNUSED(parent)
        return nullptr;
    }
    virtual QWidget* editDevice(Nortavex::Device* device, QWidget* parent)
    {
        Q_UNUSED(device)
        Q_UNUSED(parent)
        return nullptr;
    }
    virtual QWidget* editControl(Nortavex::Control* control, QWidget* parent)
    {
        Q_UNUSED(control)
        Q_UNUSED(parent)
        return nullptr;
    }
    virtual QWidget* newComponent(QWidget* parent)
    {
        Q_UNUSED(parent)
        return nullptr;
    }
    virtual QWidget* newDevice(Nortavex::Component* component, QWidget* parent)
    {
        Q_UNUSED(component)
        Q_UNUSED(parent)
        return nullptr;
    }
    virtual QWidget* newControl(Nortavex::Device* device, QWidget* parent)
    {
        Q_UNUSED(device)
        Q_UNUSED(parent)
        return nullptr;
    }
    // The collection the host fills with the stored objects and keeps in step.
    virtual Nortavex::DeviceCollection* deviceCollection() = 0;

signals:
    void createComponent(Nortavex::ComponentPtr component);
    void createDevices(Nortavex::ComponentPtr component);
    void createDevice(Nortavex::DevicePtr device);
    void createControl(Nortavex::ControlPtr control);
    void deleteDevice(quint64 id);
    void deleteControl(quint64 id);
    void componentChanged(Nortavex::ComponentPtr component, QString sender);
    void deviceChanged(Nortavex::DevicePtr device, QString sender);
    void controlChanged(Nortavex::ControlPtr control, QString sender);
    void updateConfig(Nortavex::DMObject::Type type, quint64 id, QString config, QString sender);
    void hardwareValueChanged(quint64 id, QString value, QString sender);
    void hardwareStatusChanged(quint64 id, Nortavex::Device::Status status);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(IZandorComponentManager::Flags)
