#include "shared/macroeventnode.h"

namespace Nortavex
{

MacroEventNode::MacroEventNode(QObject* parent)
    : BaseNode(MacroEventNodeType, parent)
{
}

} // namespace Nortavex
