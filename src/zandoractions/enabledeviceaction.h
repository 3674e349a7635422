#pragma once

#include "coreaction.h"

// Enables or disables a plug-in device by its id.
class EnableDeviceAction : public CoreAction
{
    Q_OBJECT

public:
    explicit EnableDeviceAction(IZandor6* host, bool enable);
    ~EnableDeviceAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;

private:
    bool m_enable;
};
