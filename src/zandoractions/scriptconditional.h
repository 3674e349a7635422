#pragma once

#include "coreaction.h"

// Decides a conditional node with the node's Lua text: only a Lua true holds.
class ScriptConditional : public CoreAction
{
    Q_OBJECT

public:
    explicit ScriptConditional(IZandor6* host);
    ~ScriptConditional() override;

    bool testConditional(
        QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
