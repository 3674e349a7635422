#pragma once

#include "shared/devicecollection.h"

// The remotes' share of the device manager; value requests on buttons go to the component
// manager's send path, never to the buttons themselves.
class IDDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
public:
    explicit IDDeviceCollection(quint64 pluginId, QObject* parent = nullptr);

    Nortavex::Device* createDevice(const Nortavex::Device& description, Nortavex::Component* parent) override;
    Nortavex::Control* createControl(const Nortavex::Control& description, Nortavex::Device* parent) override;

public slots:
    void onChangeControlValueRequest(quint64 controlId, QString value, QString sender) override;

signals:
    void changeControlValueRequest(quint64 controlId, QString value, QString sender);
};
