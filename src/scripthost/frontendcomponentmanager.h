#pragma once

#include "shared/devicecollection.h"
#include "zandor/izandorcomponentmanager.h"

#include <QScriptValue>

class IZandor6;
class QScriptEngine;

// A script plug-in's component manager in the front end: every question of the device-manager
// window goes to the script function of the same name; scripts save objects through it.
class FrontEndComponentManager : public IZandorComponentManager
{
    Q_OBJECT

public:
    FrontEndComponentManager(
        quint64 deviceId, QScriptEngine* engine, const QScriptValue& object, IZandor6* host);

    Flags flags(Nortavex::DMObject* object) override;
    QWidget* editComponent(Nortavex::Component* component, QWidget* parent) override;
    QWidget* editDevice(Nortavex::Device* device, QWidget* parent) override;
    QWidget* editControl(Nortavex::Control* control, QWidget* parent) override;
    QWidget* newComponent(QWidget* parent) override;
    QWidget* newDevice(Nortavex::Component* component, QWidget* parent) override;
    QWidget* newControl(Nortavex::Device* device, QWidget* parent) override;
    Nortavex::DeviceCollection* deviceCollection() override;

    Q_INVOKABLE void saveComponent(Nortavex::Component* component, QString sender);
    Q_INVOKABLE void saveDevice(Nortavex::Device* device, QString sender);
    Q_INVOKABLE void saveControl(Nortavex::Control* control, QString sender);

private:
    QWidget* editor(const char* operation, QScriptValueList arguments);

    quint64 m_deviceId;
    QScriptEngine* m_engine;
    QScriptValue m_object;
    Nortavex::DeviceCollection m_collection;
    IZandor6* m_host;
};
