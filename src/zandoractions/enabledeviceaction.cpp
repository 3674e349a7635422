#include "enabledeviceaction.h"

#include "hostprivate.h"
#include "pluginpickerframe.h"
#include "shared/commandnode.h"
#include "shared/event.h"

#include "zandoractionslogging.h"
#include <QDebug>

EnableDeviceAction::EnableDeviceAction(IZandor6* host, bool enable)
    : CoreAction(host, enable ? 11 : 12, CommandKind, true)
    , m_enable(enable)
{
}

EnableDeviceAction::~EnableDeviceAction() = default;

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
        qCDebug(lcZandorActions) << "EnableDeviceAction::createUI / not a command node.";
        return nullptr;
    }
    return new PluginPickerFrame(node.staticCast<Nortavex::CommandNode>(), parent);
}

QString EnableDeviceAction::displayName() const
{
    return m_enable ? tr("Zandor/Enable Plugin") : tr("Zandor/Disable Plugin");
}
