#pragma once

#include "shared/basenode.h"
#include "shared/nodestate.h"

namespace Nortavex
{

// A macro: runs its commands when one of its events matches, gated by its state counter.
class MacroCommandNode : public BaseNode
{
    Q_OBJECT
    Q_PROPERTY(Nortavex::NodeState* state READ state CONSTANT)
public:
    explicit MacroCommandNode(QObject* parent = nullptr);
    int nodeType() const override { return MacroCommandNodeType; }

    NodeState* state() const { return m_state; }

protected:
    void copyContent(const BaseNode& other) override;

private:
    NodeState* m_state;
};

typedef QSharedPointer<MacroCommandNode> MacroCommandNodePtr;

} // namespace Nortavex
