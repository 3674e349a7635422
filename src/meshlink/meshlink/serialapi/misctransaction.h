#pragma once

#include "meshlink/serialapi/retryandtimeouttransaction.h"

#include <QWeakPointer>
#include <functional>

namespace Meshlink
{

// The generic exchange behind most Serial API calls: one request, then whatever the handler
// says about each frame.
class MiscTransaction : public RetryAndTimeoutTransaction
{
    Q_OBJECT
public:
    struct Handler {
        // Result: the exchange is finished. handled arrives true; clearing it passes the frame on.
        std::function<bool(bool& handled, bool ok, bool ack, const QByteArray& payload)> function;
    };

    MiscTransaction(quint8 functionId, const QByteArray& parameters, int timeout, int tries);

    void setHandler(QWeakPointer<Handler> handler) { m_handler = handler; }
    quint8 functionId() const { return m_functionId; }

    void start() override;
    bool stop() override;
    void failed() override;
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;

private:
    bool callHandler(bool& handled, bool ok, bool ack, const QByteArray& payload);

    quint8 m_functionId;
    QByteArray m_parameters;
    QWeakPointer<Handler> m_handler;
};

} // namespace Meshlink
