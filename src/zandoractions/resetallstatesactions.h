#pragma once

#include "coreaction.h"

// Resets the state counters of every node.
class ResetAllStatesActions : public CoreAction
{
    Q_OBJECT

public:
    explicit ResetAllStatesActions(IZandor6* host);
    ~ResetAllStatesActions() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
