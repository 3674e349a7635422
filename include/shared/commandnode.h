#pragma once

#include "shared/actionnode.h"
#include "shared/nodestate.h"

namespace Nortavex
{

// A command: runs the plug-in action found by (action type, action sub-type) with the node's
// settings record and window target, gated by its state counter.
class CommandNode : public ActionNode
{
    Q_OBJECT
    Q_PROPERTY(Nortavex::NodeState* state READ state CONSTANT)
public:
    explicit CommandNode(QObject* parent = nullptr);
    int nodeType() const override { return CommandNodeType; }

    NodeState* state() const { return m_state; }

protected:
    void copyContent(const BaseNode& other) override;

private:
    NodeState* m_state;
};

typedef QSharedPointer<CommandNode> CommandNodePtr;

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::CommandNodePtr)
