#include "IMCommandTransactions/sendandforgetcommand.h"

SendAndForgetCommand::SendAndForgetCommand(const InsteonCommand& command, Callback callback, QObject* parent)
    : ICommandTransaction(1, parent)
    , m_command(command)
    , m_callback(std::move(callback))
{
}

void SendAndForgetCommand::failed()
{
    stopTimeout();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(false);
    emit done(this);
}

void SendAndForgetCommand::transmit()
{
    emit transmitCommand(m_command);
}

void SendAndForgetCommand::cancel()
{
    stopTimeout();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(false);
}

void SendAndForgetCommand::sent()
{
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(true);
    emit done(this);
}

bool SendAndForgetCommand::receiveCommand(const InsteonCommand&)
{
    // Only the modem's echo (sent) or a failure finishes it: device traffic that happens to
    // arrive first must not end it without its callback.
    return false;
}
