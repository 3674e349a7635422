#include "meshlink/serialapi/misctransaction.h"

#include "meshlink/stacktimings.h"

namespace Meshlink
{

MiscTransaction::MiscTransaction(quint8 functionId, const QByteArray& parameters, int timeout, int tries)
    : RetryAndTimeoutTransaction(timeout, StackTimings::current().miscRetryDelay, tries)
    , m_functionId(functionId)
    , m_parameters(parameters)
{
}

void MiscTransaction::start()
{
    QByteArray payload;
    payload.append(char(0x00));
    payload.append(char(m_functionId));
    payload.append(m_parameters);
    emit send(Framing::SOF, payload);
    restartTimeout();
}

bool MiscTransaction::callHandler(bool& handled, bool ok, bool ack, const QByteArray& payload)
{
    handled = true;
    QSharedPointer<Handler> handler = m_handler.toStrongRef();
    if (handler && handler->function)
        return handler->function(handled, ok, ack, payload);
    return true;
}

bool MiscTransaction::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    bool handled = false;
    bool finished = false;
    if (type == Framing::SOF)
        finished = callHandler(handled, true, false, payload);
    else if (type == Framing::ACK)
        finished = callHandler(handled, true, true, QByteArray());
    else if (type == Framing::NAK || type == Framing::CAN) {
        retryOrFail();
        return true;
    } else
        return false;

    if (finished) {
        stopTimers();
        emit done(this);
        return handled;
    }
    if (!handled)
        return false;
    restartTimeout();
    return true;
}

void MiscTransaction::failed()
{
    bool handled = false;
    callHandler(handled, false, false, QByteArray());
    emit done(this);
}

bool MiscTransaction::stop()
{
    stopTimers();
    failed();
    return true;
}

} // namespace Meshlink
