#include "frontendcomponentmanager.h"

#include "shared/basenode.h"
#include "zandor/izandor6.h"

#include "scripthostlogging.h"
#include <QDebug>
#include <QHBoxLayout>
#include <QScriptEngine>
#include <QWidget>

FrontEndComponentManager::FrontEndComponentManager(
    quint64 deviceId, QScriptEngine* engine, const QScriptValue& object, IZandor6* host)
    : IZandorComponentManager(nullptr)
    , m_deviceId(deviceId)
    , m_engine(engine)
    , m_object(object)
    , m_collection(deviceId)
    , m_host(host)
{
}

Nortavex::DeviceCollection* FrontEndComponentManager::deviceCollection()
{
    return &m_collection;
}

IZandorComponentManager::Flags FrontEndComponentManager::flags(Nortavex::DMObject* object)
{
    const QString source = QStringLiteral("FrontEndComponentManager::flags");
    QScriptValue function = m_object.property(QStringLiteral("flags"));
    if (!function.isFunction()) {
        m_host->log(IZandor6::Error, source, QStringLiteral("Could not find flags"),
            QSharedPointer<Nortavex::BaseNode>());
        return Flags();
    }
    const QScriptValue result = function.call(
        m_object, QScriptValueList { m_engine->newQObject(object, QScriptEngine::QtOwnership) });
    if (result.isError()) {
        m_host->log(IZandor6::Error, source, result.toString(), QSharedPointer<Nortavex::BaseNode>());
        return Flags();
    }
    return Flags(result.toInt32());
}

QWidget* FrontEndComponentManager::editor(const char* operation, QScriptValueList arguments)
{
    const QString name = QLatin1String(operation);
    const QString source = QStringLiteral("FrontEndComponentManager::") + name;
    QScriptValue function = m_object.property(name);
    if (!function.isFunction()) {
        m_host->log(IZandor6::Error, source, QStringLiteral("Could not find ") + name,
            QSharedPointer<Nortavex::BaseNode>());
        return nullptr;
    }
    arguments << m_engine->newQObject(this, QScriptEngine::QtOwnership);
    const QScriptValue result = function.call(m_object, arguments);
    if (result.isError()) {
        m_host->log(IZandor6::Error, source, result.toString(), QSharedPointer<Nortavex::BaseNode>());
        return nullptr;
    }
    QObject* object = result.toQObject();
    if (!object) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / not a qobject");
        return nullptr;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        qCDebug(lcScriptHost) << source + QStringLiteral(" / not a widget.") << result.toString()
                              << result.toVariant().typeName();
        return nullptr;
    }
    return widget;
}

QWidget* FrontEndComponentManager::editComponent(Nortavex::Component* component, QWidget* parent)
{
    return editor("editComponent",
        { m_engine->newQObject(component, QScriptEngine::QtOwnership),
            m_engine->newQObject(parent, QScriptEngine::QtOwnership) });
}

QWidget* FrontEndComponentManager::editDevice(Nortavex::Device* device, QWidget* parent)
{
    return editor("editDevice",
        { m_engine->newQObject(device, QScriptEngine::QtOwnership),
            m_engine->newQObject(parent, QScriptEngine::QtOwnership) });
}

QWidget* FrontEndComponentManager::editControl(Nortavex::Control* control, QWidget* parent)
{
    return editor("editControl",
        { m_engine->newQObject(control, QScriptEngine::QtOwnership),
            m_engine->newQObject(parent, QScriptEngine::QtOwnership) });
}

QWidget* FrontEndComponentManager::newComponent(QWidget* parent)
{
    return editor("newComponent", { m_engine->newQObject(parent, QScriptEngine::QtOwnership) });
}

QWidget* FrontEndComponentManager::newDevice(Nortavex::Component* component, QWidget* parent)
{
    QWidget* widget = editor("newDevice",
        { m_engine->newQObject(component, QScriptEngine::QtOwnership),
            m_engine->newQObject(parent, QScriptEngine::QtOwnership) });
    if (widget && parent) {
        // A parent that has a layout already keeps it; the widget then joins that one.
        if (!parent->layout())
            parent->setLayout(new QHBoxLayout);
        parent->layout()->addWidget(widget);
    }
    return widget;
}

QWidget* FrontEndComponentManager::newControl(Nortavex::Device* device, QWidget* parent)
{
    return editor("newControl",
        { m_engine->newQObject(device, QScriptEngine::QtOwnership),
            m_engine->newQObject(parent, QScriptEngine::QtOwnership) });
}

void FrontEndComponentManager::saveComponent(Nortavex::Component* component, QString sender)
{
    if (!component)
        return;
    qCDebug(lcScriptHost) << "FrontEndComponentManager::saveComponent / " << component->internalId();
    Nortavex::ComponentPtr copy(new Nortavex::Component(*component));
    if (component->id() != 0)
        emit componentChanged(copy, sender);
    else
        emit createDevices(copy);
}

void FrontEndComponentManager::saveDevice(Nortavex::Device* device, QString sender)
{
    if (!device)
        return;
    qCDebug(lcScriptHost) << "FrontEndComponentManager::saveDevice / " << device->internalId();
    Nortavex::DevicePtr copy(new Nortavex::Device(*device));
    for (QObject* child : device->children())
        if (auto* control = qobject_cast<Nortavex::Control*>(child))
            new Nortavex::Control(*control, copy.data());
    if (device->id() != 0)
        emit deviceChanged(copy, sender);
    else
        emit createDevice(copy);
}

void FrontEndComponentManager::saveControl(Nortavex::Control* control, QString sender)
{
    if (!control)
        return;
    qCDebug(lcScriptHost) << "FrontEndComponentManager::saveControl / " << control->internalId();
    Nortavex::ControlPtr copy(new Nortavex::Control(*control));
    if (control->id() != 0)
        emit controlChanged(copy, sender);
    else
        emit createControl(copy);
}
