#include "resetnodestateaction.h"

#include "hostprivate.h"
#include "linkpickerframe.h"
#include "shared/commandnode.h"
#include "shared/event.h"

#include <QDebug>

ResetNodeStateAction::ResetNodeStateAction(IZandor6* host)
    : m_host(host)
    , m_private(queryHostPrivate(host))
{
}

ResetNodeStateAction::~ResetNodeStateAction()
{
    if (m_private)
        m_private->deref();
}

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
        qDebug() << "ResetNodeStateAction::createUI / not a command node.";
        return nullptr;
    }
    return new LinkPickerFrame(
        m_host, node.staticCast<Nortavex::CommandNode>(), QObject::tr("Pick node to reset"), parent);
}

void ResetNodeStateAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int ResetNodeStateAction::actionType()
{
    return 4;
}

int ResetNodeStateAction::actionSubType()
{
    return 15;
}

QString ResetNodeStateAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Zandor/Reset Node State");
}
