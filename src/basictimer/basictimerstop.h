#pragma once

#include "basictimeraction.h"

// "Simple Timer/Stop a timer": cancels the named timer.
class BasicTimerStop : public BasicTimerAction
{
    Q_OBJECT

public:
    BasicTimerStop(IZandor6* host, BasicTimer::WorkerTable* workerTable);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionSubType() override;
    QString name(int* nodeType) override;
};
