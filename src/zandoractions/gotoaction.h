#pragma once

#include "coreaction.h"

// Runs another node with the same event and hands its result on.
class GotoAction : public CoreAction
{
    Q_OBJECT

public:
    explicit GotoAction(IZandor6* host);
    ~GotoAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
