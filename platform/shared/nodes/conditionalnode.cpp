#include "shared/conditionalnode.h"

namespace Nortavex
{

ConditionalNode::ConditionalNode(QObject* parent)
    : ActionNode(ConditionalNodeType, parent)
{
}

} // namespace Nortavex
