#include "shared/commandnode.h"

namespace Nortavex
{

CommandNode::CommandNode(QObject* parent)
    : ActionNode(CommandNodeType, parent)
    , m_state(new NodeState(this))
{
    connect(m_state, &NodeState::changed, this, [this]() {
        setGateOpen(false);
        reportChange();
    });
}

void CommandNode::copyContent(const BaseNode& other)
{
    ActionNode::copyContent(other);
    m_state->assign(*static_cast<const CommandNode&>(other).m_state);
}

} // namespace Nortavex
