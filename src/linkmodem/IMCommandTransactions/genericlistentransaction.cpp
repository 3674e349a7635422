#include "IMCommandTransactions/genericlistentransaction.h"

GenericListenTransaction::GenericListenTransaction(int code, Callback callback, QObject* parent)
    : IMCommandTransaction(0, parent)
    , m_code(code)
    , m_callback(std::move(callback))
{
}

bool GenericListenTransaction::receiveCommand(IIMCommandPtr command)
{
    if (!m_callback || !command)
        return false;
    if (m_code >= 0 && m_code != command->code())
        return false;
    Callback callback = m_callback;
    return callback(command);
}
