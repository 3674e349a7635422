#pragma once

#include "coreaction.h"

// Runs one node when the path in the settings exists (file or directory) and another when it
// does not, and hands that run's result on.
class FileExistsAction : public CoreAction
{
    Q_OBJECT

public:
    explicit FileExistsAction(IZandor6* host);
    ~FileExistsAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
