#include "frontendhost.h"

#include <QDebug>

#include "backendhost.h"
#include "shared/commandnode.h"

namespace ZandorTest
{

FrontEndHost::FrontEndHost(const QString& session, QObject* parent)
    : HostBase(session, parent)
{
}

FrontEndHost::~FrontEndHost()
{
    // Devices go while this host is still whole: a device's deinit may call back into it.
    deinitAll();
}

void FrontEndHost::setBackEnd(BackEndHost* backEnd)
{
    m_backEnd = backEnd;
}

bool FrontEndHost::forward(std::function<void(BackEndHost*)> request)
{
    if (!m_backEnd)
        return false;
    QPointer<BackEndHost> backEnd = m_backEnd;
    QMetaObject::invokeMethod(
        m_backEnd.data(),
        [backEnd, request]() {
            if (backEnd)
                request(backEnd.data());
        },
        Qt::QueuedConnection);
    return true;
}

QSharedPointer<Nortavex::Script::ILua> FrontEndHost::getLua(const QString& owner)
{
    Q_UNUSED(owner)
    qDebug("FrontEndCore::getLua / not available.");
    return {};
}

void FrontEndHost::triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier)
{
    if (!forward(
            [=](BackEndHost* backEnd) { backEnd->triggerEvent(eventString, deviceId, payloads, modifier); }))
        qDebug("MainWindow::triggerEvent / could not trigger");
}

void FrontEndHost::log(
    LogLevel level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId)
{
    recordLog(level, source, message, fileId, nodeId);
    if (!forward([=](BackEndHost* backEnd) { backEnd->log(level, source, message, fileId, nodeId); }))
        qDebug("MainWindow::log / could not send");
}

void FrontEndHost::log(
    LogLevel level, const QString& source, const QString& message, QSharedPointer<Nortavex::BaseNode> node)
{
    if (node)
        log(level, source, message, Nortavex::ZDLTree::getFileId(node), node->id());
    else
        log(level, source, message, QString(), 0);
}

void FrontEndHost::console(const QString& text)
{
    recordConsole(text);
    if (!forward([=](BackEndHost* backEnd) { backEnd->console(text); }))
        qDebug("MainWindow::console / could not send");
}

int FrontEndHost::triggerNode(const QString& fileId, quint64 nodeId, bool* found)
{
    return triggerNode(fileId, nodeId, QSharedPointer<Nortavex::Event>(), found);
}

int FrontEndHost::triggerNode(
    const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event, bool* found)
{
    if (found)
        *found = !tree()->find(fileId, nodeId).isNull();
    // Sent whether or not this copy of the tree knows the node; the answer is never used.
    forward([=](BackEndHost* backEnd) { backEnd->triggerNode(fileId, nodeId, event, nullptr); });
    return IZandorAction::Continue;
}

int FrontEndHost::registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority)
{
    Q_UNUSED(binder)
    Q_UNUSED(priority)
    qDebug("FrontEndCore::registerForLuaEvents / not available.");
    return -1;
}

void FrontEndHost::unregisterForLuaEvents(int handle)
{
    Q_UNUSED(handle)
    qDebug("FrontEndCore::unregisterForLuaEvents / Lua binders are not available in a front end.");
}

int FrontEndHost::frontEndTrigger(const QString& fileId, quint64 nodeId,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    forward([=](BackEndHost* backEnd) { backEnd->frontEndTrigger(fileId, nodeId, event, session, payload); });
    return IZandorAction::Continue;
}

void FrontEndHost::registerEvents(const QList<Nortavex::Event>& events)
{
    Q_UNUSED(events)
    qDebug("FrontEndCore::registerEvents / not implemented.");
}

void FrontEndHost::unregisterEvents(const QList<Nortavex::Event>& events)
{
    Q_UNUSED(events)
    qDebug("FrontEndCore::unregisterEvents / not implemented.");
}

bool FrontEndHost::enableDevice(quint64 deviceId, bool enable)
{
    return forward([=](BackEndHost* backEnd) { backEnd->enableDevice(deviceId, enable); });
}

bool FrontEndHost::resumeNode(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event)
{
    forward([=](BackEndHost* backEnd) { backEnd->resumeNode(fileId, nodeId, event); });
    return true;
}

void FrontEndHost::onFrontEndTrigger(QString fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event,
    QString session, QByteArray payload)
{
    if (!session.isEmpty() && session != QLatin1String("*") && session != this->session())
        return;
    auto command = tree()->find(fileId, nodeId).dynamicCast<Nortavex::CommandNode>();
    if (!command) {
        qDebug() << "FrontEndHost::onFrontEndTrigger / no such command node" << fileId << nodeId;
        return;
    }
    QSharedPointer<IZandorAction> action = this->action(command->actionType(), command->actionSubType());
    if (!action) {
        qDebug() << "FrontEndHost::onFrontEndTrigger / no action for node" << fileId << nodeId;
        return;
    }
    action->frontEndTriggerCommand(command, event, session, payload);
}

} // namespace ZandorTest
