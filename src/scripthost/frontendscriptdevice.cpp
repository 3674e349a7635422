#include "frontendscriptdevice.h"

#include "coreinterface.h"
#include "frontendcomponentmanager.h"
#include "frontendscriptaction.h"

#include "shared/basenode.h"
#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/dmobject.h"
#include "shared/isettings.h"
#include "zandor/izandor6.h"
#include "zandor/izandorcomponentmanager.h"

#include "scripthostlogging.h"
#include <QDebug>
#include <QFile>
#include <QScriptEngineDebugger>
#include <QWidget>

namespace
{

QScriptValue newDevice(QScriptContext* context, QScriptEngine* engine)
{
    QObject* parent = context->argumentCount() > 0 ? context->argument(0).toQObject() : nullptr;
    return engine->newQObject(new Nortavex::Device(parent), QScriptEngine::ScriptOwnership);
}

QScriptValue newComponent(QScriptContext*, QScriptEngine* engine)
{
    return engine->newQObject(new Nortavex::Component, QScriptEngine::ScriptOwnership);
}

QScriptValue newControl(QScriptContext* context, QScriptEngine* engine)
{
    QObject* parent = context->argumentCount() > 0 ? context->argument(0).toQObject() : nullptr;
    return engine->newQObject(new Nortavex::Control(parent), QScriptEngine::ScriptOwnership);
}

} // namespace

FrontEndScriptDevice::FrontEndScriptDevice(IZandor6* host, const QString& frontEndScriptName,
    const QStringList& includes, quint64 id, const QString& name, const QString& description)
    : m_host(host)
    , m_frontEndScriptName(frontEndScriptName)
    , m_includes(includes)
    , m_id(id)
    , m_name(name)
    , m_description(description)
{
    // The debugger suspends a script on an uncaught exception until a user resumes it; the
    // switch keeps it away where nobody could (tests, unattended runs).
    if (qEnvironmentVariableIsEmpty("ZANDOR6_NO_SCRIPT_DEBUGGER")) {
        m_debugger = new QScriptEngineDebugger(this);
        m_debugger->attachTo(&m_engine);
        m_debugger->setAutoShowStandardWindow(true);
    }
    m_engine.globalObject().setProperty(QStringLiteral("zan"),
        m_engine.newQObject(new CoreInterface(host, &m_engine), QScriptEngine::ScriptOwnership));
    m_engine.globalObject().setProperty(QStringLiteral("IZandorComponentManager"),
        m_engine.newQMetaObject(&IZandorComponentManager::staticMetaObject));
    QScriptValue nortavex = m_engine.newObject();
    nortavex.setProperty(
        QStringLiteral("DMObject"), m_engine.newQMetaObject(&Nortavex::DMObject::staticMetaObject));
    nortavex.setProperty(QStringLiteral("Device"),
        m_engine.newQMetaObject(&Nortavex::Device::staticMetaObject, m_engine.newFunction(newDevice)));
    nortavex.setProperty(QStringLiteral("Component"),
        m_engine.newQMetaObject(&Nortavex::Component::staticMetaObject, m_engine.newFunction(newComponent)));
    nortavex.setProperty(QStringLiteral("Control"),
        m_engine.newQMetaObject(&Nortavex::Control::staticMetaObject, m_engine.newFunction(newControl)));
    nortavex.setProperty(
        QStringLiteral("BaseNode"), m_engine.newQMetaObject(&Nortavex::BaseNode::staticMetaObject));
    m_engine.globalObject().setProperty(QStringLiteral("Nortavex"), nortavex);
}

FrontEndScriptDevice::~FrontEndScriptDevice()
{
    delete m_componentManager;
    if (m_debugger) {
        m_debugger->detach();
        delete m_debugger;
        m_debugger = nullptr;
    }
    // The members then go in reverse order: the script object and the engine before the actions,
    // which find their engine gone and skip their script clean-up.
}

QString FrontEndScriptDevice::name()
{
    return m_name;
}

QString FrontEndScriptDevice::description()
{
    return m_description;
}

quint64 FrontEndScriptDevice::id()
{
    return m_id;
}

bool FrontEndScriptDevice::initialized()
{
    return m_initialized;
}

bool FrontEndScriptDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> FrontEndScriptDevice::actions()
{
    return m_actions;
}

IZandorComponentManager* FrontEndScriptDevice::componentManager()
{
    return m_componentManager;
}

bool FrontEndScriptDevice::run(const QString& fileName, QScriptValue* result)
{
    const QString base = m_host->settings() ? m_host->settings()->scriptPluginPath() : QString();
    QFile file(base + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_host->log(IZandor6::Error, QStringLiteral("ScriptDevice"),
            QStringLiteral("Could not open ") + fileName, QSharedPointer<Nortavex::BaseNode>());
        return false;
    }
    const QString program = QString::fromUtf8(file.readAll());
    file.close();
    const QScriptValue value = m_engine.evaluate(program, fileName, 1);
    if (value.isError()) {
        qCDebug(lcScriptHost) << "ScriptDevice::run / failed with error: " << value.toString();
        m_host->log(IZandor6::Error, QStringLiteral("ScriptDevice"), value.toString(),
            QSharedPointer<Nortavex::BaseNode>());
        return false;
    }
    if (result)
        *result = value;
    return true;
}

bool FrontEndScriptDevice::init(IZandor6* host)
{
    Q_UNUSED(host)
    if (m_host->isBackEnd()) {
        qCDebug(lcScriptHost) << "FrontEndScriptDevice::init / init called for front end in backend context "
                              << m_id;
        return false;
    }
    for (const QString& include : qAsConst(m_includes))
        if (!run(include, nullptr))
            return false;
    QScriptValue constructor;
    run(m_frontEndScriptName, &constructor);
    if (!constructor.isFunction()) {
        const QString text = m_frontEndScriptName + QStringLiteral(" should return a function")
            + (constructor.isValid() ? constructor.toString() : QString());
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptDevice::init"), text,
            QSharedPointer<Nortavex::BaseNode>());
        qCDebug(lcScriptHost) << "FrontEndScriptDevice::initFrontEnd / " << text;
        return false;
    }
    m_object
        = constructor.construct(QScriptValueList { m_engine.newQObject(this, QScriptEngine::QtOwnership) });
    if (m_object.isError()) {
        qCDebug(lcScriptHost) << "FrontEndScriptDevice::init / " << m_object.toString();
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptDevice::init"), m_object.toString(),
            QSharedPointer<Nortavex::BaseNode>());
        return false;
    }
    QScriptValue actionsFunction = m_object.property(QStringLiteral("actions"));
    if (!actionsFunction.isFunction()) {
        qCDebug(lcScriptHost) << "FrontEndScriptDevice::init / actions is not a function "
                              << actionsFunction.toString();
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptDevice::init"),
            QStringLiteral("actions is not a function"), QSharedPointer<Nortavex::BaseNode>());
        return false;
    }
    const QScriptValue list = actionsFunction.call(m_object);
    if (!list.isArray()) {
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptDevice::init"),
            QStringLiteral("actions did not return an array."), QSharedPointer<Nortavex::BaseNode>());
        return false;
    }
    for (quint32 i = 0; i < list.property(QStringLiteral("length")).toUInt32(); ++i) {
        const QScriptValue element = list.property(i);
        m_actions << QSharedPointer<IZandorAction>(new FrontEndScriptAction(this, element,
            element.property(QStringLiteral("actionSubType")).toInt32(),
            element.property(QStringLiteral("name")).toString(),
            element.property(QStringLiteral("nodeType")).toInt32()));
    }
    if (m_object.property(QStringLiteral("hasComponentManager")).toBool()) {
        if (m_componentManager)
            m_componentManager->deleteLater();
        m_componentManager = new FrontEndComponentManager(m_id, &m_engine, m_object, m_host);
    }
    m_initialized = true;
    emit initializedChanged();
    return true;
}

void FrontEndScriptDevice::start()
{
    if (m_running)
        return;
    m_running = true;
    QScriptValue function = m_object.property(QStringLiteral("start"));
    if (function.isFunction())
        function.call(m_object);
}

void FrontEndScriptDevice::stop()
{
    if (!m_running)
        return;
    m_running = false;
    QScriptValue function = m_object.property(QStringLiteral("stop"));
    if (function.isFunction()) {
        function.call(m_object);
        emit initializedChanged();
    }
}

void FrontEndScriptDevice::deinit()
{
    if (!m_initialized)
        return;
    QScriptValue function = m_object.property(QStringLiteral("deinit"));
    if (!function.isFunction())
        return;
    function.call(m_object);
    m_initialized = false;
    m_actions.clear();
}

bool FrontEndScriptDevice::hasConfig()
{
    return !m_object.property(QStringLiteral("config")).isNull();
}

QWidget* FrontEndScriptDevice::config(QWidget* parent)
{
    const QScriptValue result
        = m_object.property(QStringLiteral("config"))
              .call(m_object, QScriptValueList { m_engine.newQObject(parent, QScriptEngine::QtOwnership) });
    if (result.isError()) {
        qCDebug(lcScriptHost) << "FrontEndScriptDevice::config / error: " << result.toString();
        return nullptr;
    }
    if (result.isNull() || result.isUndefined()) {
        qCDebug(lcScriptHost) << "FrontEndScriptDevice::config / null returned.";
        return nullptr;
    }
    QObject* object = result.toQObject();
    if (!object) {
        qCDebug(lcScriptHost) << "FrontEndScriptDevice::config / not a qobject";
        return nullptr;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        qCDebug(lcScriptHost) << "FrontEndScriptDevice::config / not a widget." << result.toString()
                              << result.toVariant().typeName();
        return nullptr;
    }
    return widget;
}

void FrontEndScriptDevice::inbound(quint64 id, quint64 msgId, QByteArray message)
{
    QScriptValue function = m_object.property(QStringLiteral("inbound"));
    if (!function.isFunction())
        return;
    function.call(m_object,
        QScriptValueList { m_engine.newVariant(QVariant::fromValue(qulonglong(id))),
            m_engine.newVariant(QVariant::fromValue(qulonglong(msgId))),
            m_engine.newVariant(QString::fromUtf8(message)) });
}

void FrontEndScriptDevice::sendOutbound(qulonglong id, qulonglong msgId, QString message)
{
    emit outbound(id == 0 ? m_id : id, msgId, message.toUtf8());
}
