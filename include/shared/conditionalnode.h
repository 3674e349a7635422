#pragma once

#include "shared/action.h"
#include "shared/basenode.h"
#include "shared/target.h"

namespace Nortavex
{

// A condition: the plug-in action found by (action type, action sub-type) tests it; its
// children run when it holds.
class ConditionalNode : public BaseNode
{
    Q_OBJECT
    Q_PROPERTY(qint64 actionType READ actionType WRITE setActionType)
    Q_PROPERTY(qint64 actionSubType READ actionSubType WRITE setActionSubType)
    Q_PROPERTY(Nortavex::Action* action READ action CONSTANT)
    Q_PROPERTY(Nortavex::Target* target READ target CONSTANT)
public:
    explicit ConditionalNode(QObject* parent = nullptr);
    int nodeType() const override { return ConditionalNodeType; }

    qint64 actionType() const { return m_actionType; }
    qint64 actionSubType() const { return m_actionSubType; }
    Action* action() const { return m_action; }
    Target* target() const { return m_target; }

public slots:
    void setActionType(qint64 actionType);
    void setActionSubType(qint64 actionSubType);

protected:
    void copyContent(const BaseNode& other) override;

private:
    qint64 m_actionType = 0;
    qint64 m_actionSubType = 0;
    Action* m_action;
    Target* m_target;
};

typedef QSharedPointer<ConditionalNode> ConditionalNodePtr;

} // namespace Nortavex
