#include "shared/commandnode.h"

namespace Nortavex
{

CommandNode::CommandNode(QObject* parent)
    : BaseNode(parent)
    , m_action(new Action(this))
    , m_target(new Target(this))
    , m_state(new NodeState(this))
{
    connect(m_action, &Action::changed, this, &CommandNode::reportChange);
    connect(m_target, &Target::changed, this, &CommandNode::reportChange);
    connect(m_state, &NodeState::changed, this, &CommandNode::reportChange);
}

void CommandNode::setActionType(qint64 actionType)
{
    if (m_actionType == actionType)
        return;
    m_actionType = actionType;
    reportChange();
}

void CommandNode::setActionSubType(qint64 actionSubType)
{
    if (m_actionSubType == actionSubType)
        return;
    m_actionSubType = actionSubType;
    reportChange();
}

void CommandNode::copyContent(const BaseNode& other)
{
    const auto& o = static_cast<const CommandNode&>(other);
    m_actionType = o.m_actionType;
    m_actionSubType = o.m_actionSubType;
    m_action->assign(*o.m_action);
    m_target->assign(*o.m_target);
    m_state->assign(*o.m_state);
}

} // namespace Nortavex
