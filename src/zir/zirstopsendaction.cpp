#include "zirstopsendaction.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "zirstopsendactiondlg.h"

#include "zirlogging.h"
#include <QDebug>

using namespace Nortavex;

ZIRStopSendAction::ZIRStopSendAction(quint64 deviceId, QSharedPointer<IZIRManager> manager, IZandor6* host)
    : m_host(host)
    , m_zirManager(manager)
    , m_deviceId(deviceId)
{
}

IZandorAction::Return ZIRStopSendAction::triggerCommand(CommandNodePtr node, QSharedPointer<Event> event)
{
    Q_UNUSED(event)
    if (!m_zirManager || !node || !node->action())
        return Continue;
    m_zirManager->stopIr(node->action()->sValue1());
    return Continue;
}

QWidget* ZIRStopSendAction::createUI(QWidget* parent, BaseNodePtr node)
{
    if (!node || node->nodeType() != BaseNode::CommandNodeType) {
        qCDebug(lcZir) << "ZIRStopSendAction::createUI / not a command node.";
        return nullptr;
    }
    return new ZIRStopSendActionDlg(
        m_host, m_localManager, m_zirManager, node.staticCast<CommandNode>(), parent);
}

void ZIRStopSendAction::initAction(Action* action, Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int ZIRStopSendAction::actionType()
{
    return int(m_deviceId);
}

int ZIRStopSendAction::actionSubType()
{
    return 4;
}

QString ZIRStopSendAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = BaseNode::CommandNodeType;
    return tr("ZIR/Stop IR Send");
}
