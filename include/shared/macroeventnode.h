#pragma once

#include "shared/basenode.h"

namespace Nortavex
{

// A set of events that together trigger the macro that holds it; no settings of its own.
class MacroEventNode : public BaseNode
{
    Q_OBJECT
public:
    explicit MacroEventNode(QObject* parent = nullptr);
    int nodeType() const override { return MacroEventNodeType; }
};

typedef QSharedPointer<MacroEventNode> MacroEventNodePtr;

} // namespace Nortavex
