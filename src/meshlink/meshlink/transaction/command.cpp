#include "meshlink/transaction/command.h"

namespace Meshlink
{

Command::Command(bool request, quint8 nodeId, quint8 endPointId, const QByteArray& data,
    quint8 transmitOptions, bool secure, QWeakPointer<Callbacks> callbacks)
    : m_request(request)
    , m_nodeId(nodeId)
    , m_endPointId(endPointId)
    , m_data(data)
    , m_transmitOptions(transmitOptions == 255 ? 0x25 : transmitOptions)
    , m_secure(secure)
    , m_callbacks(callbacks)
{
}

QSharedPointer<Command::Callbacks> Command::createCallback()
{
    QSharedPointer<Callbacks> holder(new Callbacks);
    m_callbacks = holder;
    return holder;
}

void Command::notifyTransmitted(bool ok, quint8 callbackId)
{
    QSharedPointer<Callbacks> holder = m_callbacks.toStrongRef();
    if (!holder)
        return;
    m_callbacks.clear();
    if (holder->function)
        holder->function(ok, callbackId);
}

void Command::cancel()
{
    emit cancelled();
}

void Command::sent()
{
    emit sentNow();
}

} // namespace Meshlink
