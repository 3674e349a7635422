#pragma once

#include "coreaction.h"

// Enables or disables one node of the tree.
class EnableNodeAction : public CoreAction
{
    Q_OBJECT

public:
    explicit EnableNodeAction(IZandor6* host, bool enable);
    ~EnableNodeAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;

private:
    bool m_enable;
};
