#include "testcommand.h"

#include "shared/commandnode.h"
#include "testcommandeditor.h"
#include "testdevice.h"
#include "zandor/izandor6private.h"

namespace ZandorTestPlugin
{

TestCommand::TestCommand(TestDevice* device)
    : m_device(device)
{
}

IZandorAction::Return TestCommand::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!node) {
        qDebug("TestCommand::triggerCommand / no node");
        return Continue;
    }
    const QString text = node->action()->sValue1();
    if (IZandor6* host = m_device->host())
        host->log(IZandor6::Message, QStringLiteral("TestCommand::triggerCommand"), text, node);
    m_device->reportCommand(node->id(), text);
    if (node->action()->iValue1() == QLatin1String("suspend")) {
        // The rest of the run waits until the test resumes it with the token.
        quint64 token = 0;
        if (IZandor6* host = m_device->host()) {
            if (auto* host6
                = static_cast<IZandor6Private*>(host->queryInterface(IZandor6Private::interfaceId, this))) {
                token = host6->suspendRun();
                host6->deref();
            }
        }
        m_device->reportSuspended(node->id(), token);
        return Continue;
    }
    bool ok = false;
    const int result = node->action()->iValue1().toInt(&ok);
    if (ok && result >= Stop && result <= Continue)
        return static_cast<Return>(result);
    return Continue;
}

void TestCommand::frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    Q_UNUSED(event)
    m_device->reportFrontEndCommand(node ? node->id() : 0, session, payload);
}

void TestCommand::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(target)
    if (action)
        action->setsValue1(QStringLiteral("test command"));
}

int TestCommand::actionType()
{
    return static_cast<int>(TestDevice::DeviceId);
}

QString TestCommand::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Test/Command");
}

QWidget* TestCommand::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    if (!qobject_cast<Nortavex::CommandNode*>(node.data())) {
        qDebug("TestCommand::createUI / not a command node");
        return nullptr;
    }
    return new TestCommandEditor(parent, node);
}

} // namespace ZandorTestPlugin
