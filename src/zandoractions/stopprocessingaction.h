#pragma once

#include "coreaction.h"

// Ends the processing of the current event.
class StopProcessingAction : public CoreAction
{
    Q_OBJECT

public:
    StopProcessingAction();
    ~StopProcessingAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
