#pragma once

#include "shared/devicecollection.h"

class UirtlinkDriver;

// The USB-UIRT's share of the device manager; value requests on its zone controls send the
// code, alternating between the even and the odd form.
class UirtlinkDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
public:
    UirtlinkDeviceCollection(
        bool isBackEnd, UirtlinkDriver* driver, quint64 pluginId, QObject* parent = nullptr);

    Nortavex::Device* createDevice(const Nortavex::Device& description, Nortavex::Component* parent) override;

public slots:
    void loadComponents(const Nortavex::ComponentList& components) override;
    void onComponentAdded(Nortavex::ComponentPtr component) override;
    void onChangeControlValueRequest(quint64 controlId, QString value, QString sender) override;

signals:
    void checkComponents();

private:
    bool m_toggle = true;
    bool m_isBackEnd;
    UirtlinkDriver* m_driver;
};
