#include "shared/conditionalnode.h"

namespace Nortavex
{

ConditionalNode::ConditionalNode(QObject* parent)
    : BaseNode(parent)
    , m_action(new Action(this))
    , m_target(new Target(this))
{
    connect(m_action, &Action::changed, this, &ConditionalNode::reportChange);
    connect(m_target, &Target::changed, this, &ConditionalNode::reportChange);
}

void ConditionalNode::setActionType(qint64 actionType)
{
    if (m_actionType == actionType)
        return;
    m_actionType = actionType;
    reportChange();
}

void ConditionalNode::setActionSubType(qint64 actionSubType)
{
    if (m_actionSubType == actionSubType)
        return;
    m_actionSubType = actionSubType;
    reportChange();
}

void ConditionalNode::copyContent(const BaseNode& other)
{
    const auto& o = static_cast<const ConditionalNode&>(other);
    m_actionType = o.m_actionType;
    m_actionSubType = o.m_actionSubType;
    m_action->assign(*o.m_action);
    m_target->assign(*o.m_target);
}

} // namespace Nortavex
