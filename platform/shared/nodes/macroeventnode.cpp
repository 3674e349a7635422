#include "shared/macroeventnode.h"

namespace Nortavex
{

MacroEventNode::MacroEventNode(QObject* parent)
    : BaseNode(parent)
{
}

} // namespace Nortavex
