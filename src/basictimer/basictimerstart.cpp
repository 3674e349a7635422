#include "basictimerstart.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "stworker.h"
#include "zandor/izandor6.h"

BasicTimerStart::BasicTimerStart(IZandor6* host, BasicTimer::WorkerTable* workerTable)
    : BasicTimerAction(host, workerTable)
{
}

IZandorAction::Return BasicTimerStart::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!m_host || !node || !m_host->isBackEnd())
        return Continue;
    const QString id = timerId(node);
    if (id.isEmpty()) {
        m_host->log(IZandor6::Error, QStringLiteral("BasicTimer"),
            tr("Cannot use an empty string for the timer id."), node);
        return Continue;
    }
    bool ok = false;
    int ms = node->action()->iValue1().toInt(&ok, 10);
    if (!ok)
        ms = 0;
    STWorker* worker = m_workerTable->value(id);
    if (worker) {
        if (ms == 0) {
            worker->cancel();
            return Continue;
        }
        worker->applyAction(node->action());
        worker->start(ms);
        return Continue;
    }
    if (ms == 0) {
        logUnknownId(tr("Could not find timer id %1").arg(id), node);
        return Continue;
    }
    worker = new STWorker(id);
    connect(worker, SIGNAL(trigger(QString, qulonglong)), this, SIGNAL(timerTrigger(QString, qulonglong)));
    connect(worker, SIGNAL(done(QString)), this, SIGNAL(timerDone(QString)));
    worker->applyAction(node->action());
    // The start node runs before the worker is listed, as users of the id list expect.
    worker->start(ms);
    m_workerTable->insert(id, worker);
    return Continue;
}

void BasicTimerStart::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(target)
    if (!action)
        return;
    action->setlValue1(0);
    action->setlValue2(0);
    action->setlValue3(0);
    action->setFileGUID1(QString());
    action->setFileGUID2(QString());
    action->setFileGUID3(QString());
}

int BasicTimerStart::actionSubType()
{
    return 1;
}

QString BasicTimerStart::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Simple Timer/Start a timer");
}
