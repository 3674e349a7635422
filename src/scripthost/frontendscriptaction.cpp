#include "frontendscriptaction.h"

#include "frontendscriptdevice.h"

#include "shared/action.h"
#include "shared/basenode.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/target.h"
#include "zandor/izandor6.h"

#include "scripthostlogging.h"
#include <QDebug>
#include <QScriptEngine>
#include <QWidget>

FrontEndScriptAction::FrontEndScriptAction(
    FrontEndScriptDevice* device, const QScriptValue& action, int subType, const QString& name, int nodeType)
    : m_host(device->host())
    , m_device(device)
    , m_action(action)
    , m_deviceId(device->id())
    , m_subType(subType)
    , m_name(name)
    , m_nodeType(nodeType)
{
}

FrontEndScriptAction::~FrontEndScriptAction()
{
    // The device's engine may be gone already; then there is nothing left to clean up.
    if (!m_device || !m_action.isValid() || !m_action.engine())
        return;
    const QScriptValue result = m_action.property(QStringLiteral("deinit")).call();
    if (result.isError()) {
        qCDebug(lcScriptHost) << "FrontEndScriptAction::~FrontEndScriptAction / " << result.toString();
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptAction::~FrontEndScriptAction"),
            result.toString(), QSharedPointer<Nortavex::BaseNode>());
    }
}

QWidget* FrontEndScriptAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    const int nodeType = node ? int(node->nodeType()) : -1;
    if (nodeType != m_nodeType) {
        qCDebug(lcScriptHost) << "FrontEndScriptAction::createUI / incorrect node type." << m_nodeType
                              << nodeType;
        return nullptr;
    }
    QScriptValue function = m_action.property(QStringLiteral("createUI"));
    if (!function.isFunction() || !m_device) {
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptAction::createUI"),
            QStringLiteral("createUI is not a function or not found."), QSharedPointer<Nortavex::BaseNode>());
        return nullptr;
    }
    QScriptEngine* engine = m_device->engine();
    QScriptValueList arguments { engine->newQObject(parent, QScriptEngine::QtOwnership) };
    if (nodeType == Nortavex::BaseNode::CommandNodeType)
        arguments << engine->newQObject(
            node.staticCast<Nortavex::CommandNode>().data(), QScriptEngine::QtOwnership);
    else if (nodeType == Nortavex::BaseNode::ConditionalNodeType)
        arguments << engine->newQObject(
            node.staticCast<Nortavex::ConditionalNode>().data(), QScriptEngine::QtOwnership);
    const QScriptValue result = function.call(m_action, arguments);
    if (result.isError()) {
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptAction::createUI"), result.toString(),
            QSharedPointer<Nortavex::BaseNode>());
        return nullptr;
    }
    QObject* object = result.toQObject();
    if (!object) {
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptAction::createUI"),
            QStringLiteral("createUI did not return a QWidget."), QSharedPointer<Nortavex::BaseNode>());
        return nullptr;
    }
    return qobject_cast<QWidget*>(object);
}

void FrontEndScriptAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    QScriptValue function = m_action.property(QStringLiteral("initAction"));
    if (!function.isFunction() || !m_device)
        return;
    QScriptEngine* engine = m_device->engine();
    const QScriptValue result = function.call(m_action,
        QScriptValueList { engine->newQObject(action, QScriptEngine::QtOwnership),
            engine->newQObject(target, QScriptEngine::QtOwnership) });
    if (result.isError()) {
        qCDebug(lcScriptHost) << "FrontEndScriptAction::initAction / " << result.toString();
        m_host->log(IZandor6::Error, QStringLiteral("FrontEndScriptAction::initAction"), result.toString(),
            QSharedPointer<Nortavex::BaseNode>());
    }
}

int FrontEndScriptAction::actionType()
{
    return int(m_deviceId);
}

int FrontEndScriptAction::actionSubType()
{
    return m_subType;
}

QString FrontEndScriptAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = m_nodeType;
    return m_name;
}
