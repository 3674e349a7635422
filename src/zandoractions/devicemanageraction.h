#pragma once

#include "coreaction.h"

// Changes the value of one device-manager control, or of every control a stored path names (set,
// toggle, increase, decrease), optionally restoring the earlier value after a delay.
class DeviceManagerAction : public CoreAction
{
    Q_OBJECT

public:
    explicit DeviceManagerAction(IZandor6* host);
    ~DeviceManagerAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;

protected:
    QString displayName() const override;

private:
    void applyOperation(quint64 controlId, const QString& operand, const QString& current, int delayMs,
        int operation, const QSharedPointer<Nortavex::CommandNode>& node);
};
