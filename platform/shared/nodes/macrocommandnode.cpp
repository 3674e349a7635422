#include "shared/macrocommandnode.h"

namespace Nortavex
{

MacroCommandNode::MacroCommandNode(QObject* parent)
    : BaseNode(MacroCommandNodeType, parent)
    , m_state(new NodeState(this))
{
    connect(m_state, &NodeState::changed, this, [this]() {
        setGateOpen(false);
        reportChange();
    });
}

void MacroCommandNode::copyContent(const BaseNode& other)
{
    m_state->assign(*static_cast<const MacroCommandNode&>(other).m_state);
}

} // namespace Nortavex
