#include "IMCommandTransactions/generictransaction.h"

GenericTransaction::GenericTransaction(
    IIMCommand* command, Callback callback, QObject* parent, int expectedCode, int maxRetries, int timeoutMs)
    : IMCommandTransaction(maxRetries, parent)
    , m_command(command)
    , m_expectedCode(quint8(expectedCode > 0 ? expectedCode : (command ? command->code() : 0)))
    , m_callback(std::move(callback))
    , m_timeoutMs(timeoutMs)
{
}

void GenericTransaction::failed()
{
    stopTimeout();
    Callback callback = m_callback;
    if (callback)
        callback(IIMCommandPtr());
    emit done(this);
}

void GenericTransaction::transmit()
{
    startTimeout(m_timeoutMs);
    emit transmitCommand(m_command);
}

void GenericTransaction::cancel()
{
    stopTimeout();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(IIMCommandPtr());
}

bool GenericTransaction::receiveCommand(IIMCommandPtr command)
{
    if (IMCommandTransaction::receiveCommand(command))
        return true;
    if (!command || command->code() != m_expectedCode)
        return false;
    m_reply = command;
    stopTimeout();
    Callback callback = m_callback;
    if (callback)
        callback(command);
    emit done(this);
    return true;
}
