#include "shared/conditionalnode.h"

namespace Nortavex
{

ConditionalNode::ConditionalNode(QObject* parent)
    : ActionNode(parent)
{
}

} // namespace Nortavex
