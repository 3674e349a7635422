#pragma once

#include "coreaction.h"

// Holds when the device owning a control is in one of the chosen states (when tested) and the
// control's value satisfies the chosen comparison.
class DeviceManagerConditional : public CoreAction
{
    Q_OBJECT

public:
    explicit DeviceManagerConditional(IZandor6* host);
    ~DeviceManagerConditional() override;

    bool testConditional(
        QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;
};
