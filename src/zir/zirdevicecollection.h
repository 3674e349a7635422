#pragma once

#include "izirmanager.h"
#include "shared/devicecollection.h"

#include <QSharedPointer>

// The ZIR plug-in's share of the device manager: every stored component gets a device with its
// output controls for each attached transceiver it lacks, and devices follow their transceivers.
class ZIRDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
public:
    ZIRDeviceCollection(
        quint64 pluginId, QSharedPointer<Nortavex::IZIRManager> manager, QObject* parent = nullptr);

    Nortavex::Device* createDevice(const Nortavex::Device& description, Nortavex::Component* parent) override;
    Nortavex::Control* createControl(const Nortavex::Control& description, Nortavex::Device* parent) override;

    bool isLoaded() const { return m_loaded; }
    void checkComponents();
    void createNewDevice(Nortavex::ComponentPtr component, const QString& serial, int type);

public slots:
    void onComponentAdded(Nortavex::ComponentPtr component) override;
    void loadComponents(const Nortavex::ComponentList& components) override;
    void onChangeControlValueRequest(quint64 controlId, QString value, QString sender) override;
    void zirArrived(QString serial, uchar revision);
    void zirRemoved(QString serial);

signals:
    void createDevices(Nortavex::ComponentPtr component);
    void changeControlValueRequest(quint64 controlId, QString value, QString sender);
    // The devices were brought up to date with the attached transceivers.
    void presenceChecked();

private:
    QSharedPointer<Nortavex::IZIRManager> m_zirManager;
    bool m_loaded = false;
};
