#pragma once

#include "testcollection.h"
#include "zandor/izandorcomponentmanager.h"

namespace ZandorTestPlugin
{

// The device's bridge to the device manager over a collection that records value requests and
// relays its hardware reports to the host. It offers an editor widget for its components and
// editors that create a device or a control.
class TestComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    explicit TestComponentManager(quint64 pluginId, QObject* parent = nullptr);

    Flags flags(Nortavex::DMObject* object) override;
    QWidget* editComponent(Nortavex::Component* component, QWidget* parent) override;
    // Editors of a new device or control: a button that asks the host for it and then goes.
    QWidget* newDevice(Nortavex::Component* component, QWidget* parent) override;
    QWidget* newControl(Nortavex::Device* device, QWidget* parent) override;
    Nortavex::DeviceCollection* deviceCollection() override { return &m_collection; }

    // A component with one device that holds one control of each kind, described for the host.
    static Nortavex::ComponentPtr describeComponent(const QString& name);

private:
    TestCollection m_collection;
};

} // namespace ZandorTestPlugin
