#include "shared/actionnode.h"

namespace Nortavex
{

ActionNode::ActionNode(NodeType nodeType, QObject* parent)
    : BaseNode(nodeType, parent)
    , m_action(new Action(this))
    , m_target(new Target(this))
{
    connect(m_action, &Action::changed, this, &ActionNode::reportChange);
    connect(m_target, &Target::changed, this, &ActionNode::reportChange);
}

ActionNode* ActionNode::of(BaseNode* node)
{
    if (!node)
        return nullptr;
    const int kind = node->nodeType();
    return kind == CommandNodeType || kind == ConditionalNodeType ? static_cast<ActionNode*>(node) : nullptr;
}

const ActionNode* ActionNode::of(const BaseNode* node)
{
    return of(const_cast<BaseNode*>(node));
}

void ActionNode::setActionType(qint64 actionType)
{
    if (m_actionType == actionType)
        return;
    m_actionType = actionType;
    reportChange();
}

void ActionNode::setActionSubType(qint64 actionSubType)
{
    if (m_actionSubType == actionSubType)
        return;
    m_actionSubType = actionSubType;
    reportChange();
}

void ActionNode::copyContent(const BaseNode& other)
{
    const auto& o = static_cast<const ActionNode&>(other);
    m_actionType = o.m_actionType;
    m_actionSubType = o.m_actionSubType;
    m_action->assign(*o.m_action);
    m_target->assign(*o.m_target);
}

} // namespace Nortavex
