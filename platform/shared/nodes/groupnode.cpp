#include "shared/groupnode.h"

namespace Nortavex
{

GroupNode::GroupNode(QObject* parent)
    : BaseNode(parent)
{
}

} // namespace Nortavex
