#pragma once

#include "shared/action.h"
#include "shared/basenode.h"
#include "shared/target.h"

namespace Nortavex
{

// What command and conditional nodes share: the plug-in action found by (action type, action
// sub-type), its settings record and its window target. Code that handles both kinds alike
// reaches these fields through ActionNode::of instead of casting to each kind in turn.
class ActionNode : public BaseNode
{
    Q_OBJECT
    Q_PROPERTY(qint64 actionType READ actionType WRITE setActionType)
    Q_PROPERTY(qint64 actionSubType READ actionSubType WRITE setActionSubType)
    Q_PROPERTY(Nortavex::Action* action READ action CONSTANT)
    Q_PROPERTY(Nortavex::Target* target READ target CONSTANT)
public:
    // The node's shared fields when it is a command or a conditional node, else null.
    static ActionNode* of(BaseNode* node);
    static const ActionNode* of(const BaseNode* node);

    qint64 actionType() const { return m_actionType; }
    qint64 actionSubType() const { return m_actionSubType; }
    Action* action() const { return m_action; }
    Target* target() const { return m_target; }

public slots:
    void setActionType(qint64 actionType);
    void setActionSubType(qint64 actionSubType);

protected:
    ActionNode(NodeType nodeType, QObject* parent);
    void copyContent(const BaseNode& other) override;

private:
    qint64 m_actionType = 0;
    qint64 m_actionSubType = 0;
    Action* m_action;
    Target* m_target;
};

} // namespace Nortavex
