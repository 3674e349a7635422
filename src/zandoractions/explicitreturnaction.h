#pragma once

#include "coreaction.h"

// Returns from the current node list.
class ExplicitReturnAction : public CoreAction
{
    Q_OBJECT

public:
    ExplicitReturnAction();
    ~ExplicitReturnAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
