#include "basictimerstop.h"

#include "shared/commandnode.h"
#include "stworker.h"
#include "zandor/izandor6.h"

BasicTimerStop::BasicTimerStop(IZandor6* host, BasicTimer::WorkerTable* workerTable)
    : BasicTimerAction(host, workerTable)
{
}

IZandorAction::Return BasicTimerStop::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!m_host || !node || !m_host->isBackEnd())
        return Continue;
    const QString id = timerId(node);
    if (STWorker* worker = m_workerTable->value(id))
        worker->cancel();
    else
        logUnknownId(tr("Could not find timer id %1").arg(id), node);
    return Continue;
}

void BasicTimerStop::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int BasicTimerStop::actionSubType()
{
    return 2;
}

QString BasicTimerStop::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Simple Timer/Stop a timer");
}
