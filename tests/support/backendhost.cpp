#include "backendhost.h"

#include <QDebug>
#include <QMutexLocker>

#include "script/luaparsestring.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"

namespace ZandorTest
{

namespace
{
    // Device number of the host itself in the log.
    const QString hostSource = QStringLiteral("Zandor");
}

BackEndHost::BackEndHost(QObject* parent)
    : HostBase(QStringLiteral("testhost|engine"), parent)
    , m_lua(this)
{
    m_lua.setConsoleHandler([this](const QString& text) { recordConsole(text); });
    if (!m_lua.open())
        qDebug("BackEndHost::BackEndHost / could not open the Lua state");
}

BackEndHost::~BackEndHost()
{
    // Devices go first, while the state their binders use is still open.
    deinitAll();
    m_lua.close();
}

QList<Nortavex::Event> BackEndHost::events() const
{
    return m_events;
}

QSharedPointer<Nortavex::Script::ILua> BackEndHost::getLua(const QString& owner)
{
    return m_lua.holder(owner);
}

void BackEndHost::triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier)
{
    const Nortavex::Event event(eventString, deviceId, modifier, payloads);
    // Any thread may raise events; they are handled one at a time on the host's thread.
    QMetaObject::invokeMethod(
        this,
        [this, event]() {
            m_events.append(event);
            emit eventTriggered(event);
        },
        Qt::QueuedConnection);
}

void BackEndHost::log(
    LogLevel level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId)
{
    recordLog(level, source, message, fileId, nodeId);
}

void BackEndHost::log(
    LogLevel level, const QString& source, const QString& message, QSharedPointer<Nortavex::BaseNode> node)
{
    if (node)
        recordLog(level, source, message, Nortavex::ZDLTree::getFileId(node), node->id());
    else
        recordLog(level, source, message, QString(), 0);
}

void BackEndHost::console(const QString& text)
{
    recordConsole(text);
}

QString BackEndHost::parseString(const QString& text)
{
    return Nortavex::Script::LuaParseString::parse(getLua(QStringLiteral("BackEndHost::parseString")), text);
}

int BackEndHost::triggerNode(const QString& fileId, quint64 nodeId, bool* found)
{
    return triggerNode(fileId, nodeId, QSharedPointer<Nortavex::Event>(), found);
}

int BackEndHost::triggerNode(
    const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event, bool* found)
{
    Nortavex::BaseNodePtr node = tree()->find(fileId, nodeId);
    if (found)
        *found = !node.isNull();
    if (!node)
        return IZandorAction::Continue;
    if (m_depth >= MaxRunDepth) {
        log(Error, hostSource, QStringLiteral("BackEndHost::triggerNode / nodes call each other too deeply"),
            node);
        return IZandorAction::Continue;
    }
    ++m_depth;
    const int result = runNode(node, event);
    --m_depth;
    return result;
}

int BackEndHost::runNode(Nortavex::BaseNodePtr node, QSharedPointer<Nortavex::Event> event)
{
    if (!node->enabled())
        return IZandorAction::Continue;
    const QString fileId = Nortavex::ZDLTree::getFileId(node);
    switch (node->nodeType()) {
    case Nortavex::BaseNode::CommandNodeType: {
        auto command = node.dynamicCast<Nortavex::CommandNode>();
        QSharedPointer<IZandorAction> action = this->action(command->actionType(), command->actionSubType());
        if (!action) {
            log(Error, hostSource, QStringLiteral("BackEndHost::runNode / no action for this node"), node);
            return IZandorAction::Continue;
        }
        int result = action->triggerCommand(command, event);
        if (result != IZandorAction::Stop && result != IZandorAction::ExplicitReturn)
            result = IZandorAction::Continue;
        emit nodeExecuted(fileId, node->id(), result);
        return result;
    }
    case Nortavex::BaseNode::ConditionalNodeType: {
        auto conditional = node.dynamicCast<Nortavex::ConditionalNode>();
        QSharedPointer<IZandorAction> action
            = this->action(conditional->actionType(), conditional->actionSubType());
        if (!action) {
            log(Error, hostSource, QStringLiteral("BackEndHost::runNode / no action for this node"), node);
            return IZandorAction::Continue;
        }
        return action->testConditional(conditional, event) ? runList(node->childNodes(), event)
                                                           : IZandorAction::Continue;
    }
    case Nortavex::BaseNode::FileNodeType:
    case Nortavex::BaseNode::GroupNodeType:
    case Nortavex::BaseNode::MacroCommandNodeType: {
        const int result = runList(node->childNodes(), event);
        emit nodeExecuted(fileId, node->id(), result);
        return result;
    }
    default:
        // Events and macro events are triggers, not steps.
        return IZandorAction::Continue;
    }
}

int BackEndHost::runList(const QList<Nortavex::BaseNodePtr>& nodes, QSharedPointer<Nortavex::Event> event)
{
    for (const auto& node : nodes) {
        const int result = runNode(node, event);
        if (result != IZandorAction::Continue)
            return result;
    }
    return IZandorAction::Continue;
}

int BackEndHost::registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority)
{
    return m_lua.registerBinder(binder, priority);
}

void BackEndHost::unregisterForLuaEvents(int handle)
{
    m_lua.unregisterBinder(handle);
}

int BackEndHost::frontEndTrigger(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event,
    const QString& session, const QByteArray& payload)
{
    const QStringList sessions = stringList().mid(2);
    const bool everyone = session.isEmpty() || session == QLatin1String("*");
    if (everyone ? sessions.isEmpty() : !sessions.contains(session)) {
        log(Warning, hostSource,
            QStringLiteral("BackEndHost::frontEndTrigger / no front end of session ") + session, fileId,
            nodeId);
        return IZandorAction::Continue;
    }
    QMetaObject::invokeMethod(
        this, [=]() { emit frontEndTriggerSent(fileId, nodeId, event, session, payload); },
        Qt::QueuedConnection);
    return IZandorAction::Continue;
}

void BackEndHost::registerEvents(const QList<Nortavex::Event>& events)
{
    for (const auto& event : events) {
        if (!m_registeredEvents.contains(event))
            m_registeredEvents.append(event);
    }
}

void BackEndHost::unregisterEvents(const QList<Nortavex::Event>& events)
{
    for (const auto& event : events)
        m_registeredEvents.removeAll(event);
}

bool BackEndHost::enableDevice(quint64 deviceId, bool enable)
{
    const bool ok = enable ? initDevice(deviceId) : deinitDevice(deviceId);
    if (enable)
        emit deviceEnabled(deviceId, ok);
    else
        emit deviceDisabled(deviceId, ok);
    return ok;
}

bool BackEndHost::resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event)
{
    Nortavex::BaseNodePtr node = tree()->find(fileId, nodeId);
    if (!node)
        return false;
    // Never inline: the caller may still be inside its own triggerCommand.
    QMetaObject::invokeMethod(
        this,
        [this, node, event]() {
            QList<Nortavex::BaseNodePtr> rest;
            for (Nortavex::BaseNodePtr next = node; next; next = next->nextSibling())
                rest.append(next);
            runList(rest, event);
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace ZandorTest
