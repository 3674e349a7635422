#pragma once

#include "iddevicecollection.h"
#include "zandor/izandorcomponentmanager.h"

class IZandor6;
class IZandor6Private;

// Remotes in the device manager: a value request on a button sends its code through the
// button's output control (a transmitter of another plug-in).
class IDComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    explicit IDComponentManager(quint64 pluginId);

    Flags flags(Nortavex::DMObject* object) override;
    QWidget* editDevice(Nortavex::Device* device, QWidget* parent) override;
    QWidget* editControl(Nortavex::Control* control, QWidget* parent) override;
    QWidget* newDevice(Nortavex::Component* component, QWidget* parent) override;
    QWidget* newControl(Nortavex::Device* device, QWidget* parent) override;
    Nortavex::DeviceCollection* deviceCollection() override;

    void setHost(IZandor6* host, IZandor6Private* privateHost);

public slots:
    void deviceNew(Nortavex::DevicePtr device);
    void onChangeControlValueRequest(quint64 controlId, QString value, QString sender);

private:
    quint64 m_pluginId;
    IDDeviceCollection m_collection;
    IZandor6* m_host = nullptr;
    IZandor6Private* m_privateHost = nullptr;
};
