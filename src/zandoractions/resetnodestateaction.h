#pragma once

#include "coreaction.h"

// Resets the state counters of one node.
class ResetNodeStateAction : public CoreAction
{
    Q_OBJECT

public:
    explicit ResetNodeStateAction(IZandor6* host);
    ~ResetNodeStateAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
