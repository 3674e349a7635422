#include "shared/groupnode.h"

namespace Nortavex
{

GroupNode::GroupNode(QObject* parent)
    : BaseNode(GroupNodeType, parent)
{
}

} // namespace Nortavex
