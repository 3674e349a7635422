#pragma once

#include "shared/devicecollection.h"

class IZandor6;
class InsteonIntelligence;

// The back end's Insteon share of the device manager: builds modem components, Insteon devices
// and controls, and owns the profile bridge.
class InsteonDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
public:
    InsteonDeviceCollection(quint64 pluginId, QObject* parent = nullptr);

    void setHost(IZandor6* host);
    InsteonIntelligence* intelligence() const { return m_intelligence; }

    Nortavex::Component* createComponent(const Nortavex::Component& description) override;
    Nortavex::Device* createDevice(const Nortavex::Device& description, Nortavex::Component* parent) override;
    Nortavex::Control* createControl(const Nortavex::Control& description, Nortavex::Device* parent) override;

public slots:
    void onChangeControlValueRequest(quint64 controlId, QString value, QString sender) override;

signals:
    void transmitPlmMessage(quint64 id, QByteArray plmMessage);
    void createDevices(Nortavex::ComponentPtr component);
    void deleteDevice(quint64 id);
    void updateConfig(Nortavex::DMObject::Type type, quint64 id, QString config, QString sender);

private:
    IZandor6* m_host = nullptr;
    InsteonIntelligence* m_intelligence = nullptr;
};
