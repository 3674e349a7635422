#pragma once

#include "coreaction.h"

// Runs the node's Lua text and, on a boolean result, the node chosen for true or false.
class ScriptAction : public CoreAction
{
    Q_OBJECT

public:
    explicit ScriptAction(IZandor6* host);
    ~ScriptAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
