#pragma once

#include "shared/failurereport.h"
#include "zandor/izandorcomponentmanager.h"
#include "zirdevicecollection.h"

#include <QSharedPointer>

class IZandor6;

// Publishes the attached transceivers as infrared transmitters and turns value requests on
// their port controls into transmissions.
class ZIR1ComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    ZIR1ComponentManager(quint64 deviceId, QSharedPointer<Nortavex::IZIRManager> manager);

    Flags flags(Nortavex::DMObject* object) override;
    QWidget* editComponent(Nortavex::Component* component, QWidget* parent) override;
    QWidget* editDevice(Nortavex::Device* device, QWidget* parent) override;
    QWidget* editControl(Nortavex::Control* control, QWidget* parent) override;
    Nortavex::DeviceCollection* deviceCollection() override;

    void setHost(bool inBackEnd, IZandor6* host);
    void clearHost();
    IZandor6* host() const { return m_host; }
    bool inBackEnd() const { return m_inBackEnd; }

public slots:
    virtual void onChangeControlValueRequest(quint64 controlId, const QString& value, const QString& sender);
    void zir1Arrived(QString serial, uchar revision);
    void zir4Arrived(QString serial, uchar revision);
    void zir1Removed(QString serial);
    void zir4Removed(QString serial);
    // Tells the user, once per change, when components lack their transceivers.
    void reportPresence();

private:
    bool m_inBackEnd = false;
    IZandor6* m_host = nullptr;
    QSharedPointer<Nortavex::IZIRManager> m_zirManager;
    ZIRDeviceCollection m_collection;
    Nortavex::FailureReport m_failure;
};
