#include "stworker.h"

#include "shared/action.h"

STWorker::STWorker(const QString& id)
    : m_id(id)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &STWorker::onTimeout);
}

STWorker::~STWorker() = default;

bool STWorker::readRepeating(const QString& text)
{
    if (text == QLatin1String("TRUE"))
        return true;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    return ok && value != 0;
}

void STWorker::applyAction(Nortavex::Action* action)
{
    if (!action)
        return;
    m_startNode = { action->lValue1(), action->fileGUID1() };
    m_timeoutNode = { action->lValue3(), action->fileGUID3() };
    m_cancelNode = { action->lValue2(), action->fileGUID2() };
    m_timer.setSingleShot(!readRepeating(action->bValue1()));
}

void STWorker::start(int ms)
{
    m_timer.start(ms);
    fire(m_startNode);
}

void STWorker::cancel()
{
    fire(m_cancelNode);
    m_timer.stop();
    emit done(m_id);
}

void STWorker::onTimeout()
{
    fire(m_timeoutNode);
}

void STWorker::fire(const NodeRef& ref)
{
    // A reference counts by its node id alone; a file id without a node is none.
    if (ref.id != 0)
        emit trigger(ref.fileId, ref.id);
}
