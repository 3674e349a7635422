#include "gotoaction.h"

#include "linkpickerframe.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "shared/zdltree.h"
#include "zandor/izandor6.h"

#include "zandoractionslogging.h"
#include <QDebug>

GotoAction::GotoAction(IZandor6* host)
    : CoreAction(host, 10)
{
}

GotoAction::~GotoAction() = default;

IZandorAction::Return GotoAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (!m_host || !node)
        return Continue;
    Nortavex::Action* action = node->action();
    QString fileId = action->fileGUID1();
    // A jump inside the same file needs only the node id.
    if (fileId.isEmpty())
        fileId = Nortavex::ZDLTree::getFileId(node);
    bool found = false;
    const int result = m_host->triggerNode(fileId, action->lValue1(), event, &found);
    if (!found)
        m_host->log(IZandor6::Error, QStringLiteral("Zandor Actions / Goto"),
            QStringLiteral("Could not find node"), node);
    return Return(result);
}

QWidget* GotoAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    if (!node || node->nodeType() != Nortavex::BaseNode::CommandNodeType) {
        qCDebug(lcZandorActions) << "GotoAction::createUI / not a command node.";
        return nullptr;
    }
    return new LinkPickerFrame(
        m_host, node.staticCast<Nortavex::CommandNode>(), tr("Select node to go to."), parent);
}

QString GotoAction::displayName() const
{
    return tr("Zandor/Goto");
}
