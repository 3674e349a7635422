#pragma once

#include "shared/basenode.h"

namespace Nortavex
{

// A folder of nodes; no settings of its own.
class GroupNode : public BaseNode
{
    Q_OBJECT
public:
    explicit GroupNode(QObject* parent = nullptr);
    int nodeType() const override { return GroupNodeType; }
};

typedef QSharedPointer<GroupNode> GroupNodePtr;

} // namespace Nortavex
