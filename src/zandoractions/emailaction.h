#pragma once

#include "coreaction.h"

// Sends the node's HTML mail through the engine's e-mailer and logs the outcome on the node.
class EmailAction : public CoreAction
{
    Q_OBJECT

public:
    explicit EmailAction(IZandor6* host);
    ~EmailAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;

public slots:
    void emailSent(bool success, void* extraData);

protected:
    QString displayName() const override;
};
