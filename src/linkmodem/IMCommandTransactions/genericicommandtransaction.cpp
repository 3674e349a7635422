#include "IMCommandTransactions/genericicommandtransaction.h"

#include "linkmodemtimings.h"

GenericICommandTransaction::GenericICommandTransaction(
    const InsteonCommand& command, Callback callback, int maxRetries, QObject* parent)
    : ICommandTransaction(maxRetries, parent)
    , m_command(command)
    , m_callback(std::move(callback))
{
}

void GenericICommandTransaction::failed()
{
    stopTimeout();
    Callback callback = m_callback;
    if (callback)
        callback(false, InsteonCommand());
    emit done(this);
}

void GenericICommandTransaction::transmit()
{
    stopTimeout();
    emit transmitCommand(m_command);
    if (!m_callback)
        emit done(this);
}

void GenericICommandTransaction::cancel()
{
    stopTimeout();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(false, InsteonCommand());
}

void GenericICommandTransaction::sent()
{
    startTimeout(LinkmodemTimings::current().deviceReplyMs);
}

bool GenericICommandTransaction::receiveCommand(const InsteonCommand& command)
{
    if (!m_callback) {
        emit done(this);
        return true;
    }
    Callback callback = m_callback;
    switch (callback(true, command)) {
    case WAIT:
        return false;
    case WAIT_RESET:
        startTimeout(LinkmodemTimings::current().deviceReplyMs);
        return false;
    default:
        stopTimeout();
        emit done(this);
        return true;
    }
}
