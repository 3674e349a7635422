#include "enabledeviceaction.h"

#include "hostprivate.h"
#include "pluginpickerframe.h"
#include "shared/commandnode.h"
#include "shared/event.h"

#include <QDebug>

EnableDeviceAction::EnableDeviceAction(IZandor6* host, bool enable)
    : m_host(host)
    , m_private(queryHostPrivate(host))
    , m_enable(enable)
{
}

EnableDeviceAction::~EnableDeviceAction()
{
    if (m_private)
        m_private->deref();
}

IZandorAction::Return EnableDeviceAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!m_private || !node)
        return Continue;
    // Text that is not a number names device 0, which the host does not know.
    const quint64 deviceId = node->action()->iValue1().toULongLong();
    m_private->enableDevice(deviceId, m_enable);
    return Continue;
}

QWidget* EnableDeviceAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    if (!node || node->nodeType() != Nortavex::BaseNode::CommandNodeType) {
        qDebug() << "EnableDeviceAction::createUI / not a command node.";
        return nullptr;
    }
    return new PluginPickerFrame(node.staticCast<Nortavex::CommandNode>(), parent);
}

void EnableDeviceAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int EnableDeviceAction::actionType()
{
    return 4;
}

int EnableDeviceAction::actionSubType()
{
    return m_enable ? 11 : 12;
}

QString EnableDeviceAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return m_enable ? tr("Zandor/Enable Plugin") : tr("Zandor/Disable Plugin");
}
