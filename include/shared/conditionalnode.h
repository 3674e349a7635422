#pragma once

#include "shared/actionnode.h"

namespace Nortavex
{

// A condition: the plug-in action found by (action type, action sub-type) tests it; its
// children run when it holds.
class ConditionalNode : public ActionNode
{
    Q_OBJECT
public:
    explicit ConditionalNode(QObject* parent = nullptr);
    int nodeType() const override { return ConditionalNodeType; }
};

typedef QSharedPointer<ConditionalNode> ConditionalNodePtr;

} // namespace Nortavex
