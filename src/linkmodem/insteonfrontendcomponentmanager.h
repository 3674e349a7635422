#pragma once

#include "insteonfrontenddevicecollection.h"
#include "zandor/izandorcomponentmanager.h"

#include <QStringList>

// A front end's device-manager binding of the Insteon modems.
class InsteonFrontendComponentManager : public IZandorComponentManager
{
    Q_OBJECT
public:
    InsteonFrontendComponentManager(quint64 pluginId, QObject* parent = nullptr);

    void setPortList(const QStringList& ports) { m_portList = ports; }
    QStringList portList() const { return m_portList; }
    void processMessage(quint64 componentId, const QByteArray& message);

    Flags flags(Nortavex::DMObject* object) override;
    QWidget* editComponent(Nortavex::Component* component, QWidget* parent) override;
    QWidget* editDevice(Nortavex::Device* device, QWidget* parent) override;
    QWidget* newComponent(QWidget* parent) override;
    Nortavex::DeviceCollection* deviceCollection() override { return &m_collection; }

signals:
    void transmitPlmMessage(quint64 id, QByteArray plmMessage);

private:
    InsteonFrontendDeviceCollection m_collection;
    QStringList m_portList;
};
