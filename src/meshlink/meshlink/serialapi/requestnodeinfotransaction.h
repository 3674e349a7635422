#pragma once

#include "meshlink/serialapi/retryandtimeouttransaction.h"

#include <QList>
#include <functional>

namespace Meshlink
{

// RequestNodeInfo (0x60), answered through ApplicationControllerUpdate (0x49).
class RequestNodeInfoTransaction : public RetryAndTimeoutTransaction
{
    Q_OBJECT
public:
    typedef std::function<void(
        bool ok, quint8 basic, quint8 generic, quint8 specific, QList<quint16> commandClasses)>
        Callback;

    RequestNodeInfoTransaction(quint8 nodeId, Callback callback);

    void start() override;
    bool stop() override;
    void failed() override;
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;

private:
    quint8 m_nodeId;
    Callback m_callback;
    int m_step = 0;
};

} // namespace Meshlink
