#include "resetnodestateaction.h"

#include "hostprivate.h"
#include "linkpickerframe.h"
#include "shared/commandnode.h"
#include "shared/event.h"

#include "zandoractionslogging.h"
#include <QDebug>

ResetNodeStateAction::ResetNodeStateAction(IZandor6* host)
    : CoreAction(host, 15, CommandKind, true)
{
}

ResetNodeStateAction::~ResetNodeStateAction() = default;

IZandorAction::Return ResetNodeStateAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!m_private || !node)
        return Continue;
    Nortavex::Action* action = node->action();
    if (!m_private->resetNodeState(action->fileGUID1(), action->lValue1()))
        m_host->log(IZandor6::Error, QStringLiteral("Zandor Actions / Reset Node State"),
            QStringLiteral("Could not find node"), node);
    return Continue;
}

QWidget* ResetNodeStateAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    if (!node || node->nodeType() != Nortavex::BaseNode::CommandNodeType) {
        qCDebug(lcZandorActions) << "ResetNodeStateAction::createUI / not a command node.";
        return nullptr;
    }
    return new LinkPickerFrame(
        m_host, node.staticCast<Nortavex::CommandNode>(), QObject::tr("Pick node to reset"), parent);
}

QString ResetNodeStateAction::displayName() const
{
    return tr("Zandor/Reset Node State");
}
