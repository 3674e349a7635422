#pragma once

#include "shared/devicecollection.h"
#include "zandor/izandorcomponentmanager.h"

// The front end's component manager: the two Nest component editors.
class NestComponentManagerFE : public IZandorComponentManager
{
    Q_OBJECT
public:
    explicit NestComponentManagerFE(quint64 pluginId, QObject* parent = nullptr);

    Flags flags(Nortavex::DMObject* object) override;
    QWidget* newComponent(QWidget* parent) override;
    QWidget* editComponent(Nortavex::Component* component, QWidget* parent) override;
    Nortavex::DeviceCollection* deviceCollection() override { return &m_collection; }

private:
    Nortavex::DeviceCollection m_collection;
};
