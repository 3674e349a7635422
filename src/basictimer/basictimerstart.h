#pragma once

#include "basictimeraction.h"

// "Simple Timer/Start a timer": starts or restarts the named timer; time-out 0 cancels it.
class BasicTimerStart : public BasicTimerAction
{
    Q_OBJECT

public:
    BasicTimerStart(IZandor6* host, BasicTimer::WorkerTable* workerTable);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionSubType() override;
    QString name(int* nodeType) override;

signals:
    void timerTrigger(QString fileId, qulonglong nodeId);
    // A worker of this action was cancelled; the device takes it out of the table.
    void timerDone(QString id);
};
