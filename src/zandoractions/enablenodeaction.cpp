#include "enablenodeaction.h"

#include "hostprivate.h"
#include "linkpickerframe.h"
#include "shared/commandnode.h"
#include "shared/event.h"

#include "zandoractionslogging.h"
#include <QDebug>

EnableNodeAction::EnableNodeAction(IZandor6* host, bool enable)
    : CoreAction(host, enable ? 1 : 2, CommandKind, true)
    , m_enable(enable)
{
}

EnableNodeAction::~EnableNodeAction() = default;

IZandorAction::Return EnableNodeAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!m_private || !node)
        return Continue;
    Nortavex::Action* action = node->action();
    if (!m_private->enableNode(action->fileGUID1(), action->lValue1(), m_enable))
        m_host->log(IZandor6::Error,
            m_enable ? QStringLiteral("Zandor Actions / Enable Node")
                     : QStringLiteral("Zandor Actions / Disable Node"),
            QStringLiteral("Could not find node"), node);
    return Continue;
}

QWidget* EnableNodeAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    if (!node || node->nodeType() != Nortavex::BaseNode::CommandNodeType) {
        qCDebug(lcZandorActions) << "EnableNodeAction::createUI / not a command node.";
        return nullptr;
    }
    return new LinkPickerFrame(m_host, node.staticCast<Nortavex::CommandNode>(),
        m_enable ? QObject::tr("Pick node to enable") : QObject::tr("Pick node to disable"), parent);
}

QString EnableNodeAction::displayName() const
{
    return m_enable ? tr("Zandor/Enable Node") : tr("Zandor/Disable Node");
}
