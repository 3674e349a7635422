#pragma once

#include "meshlink/serialapi/retryandtimeouttransaction.h"
#include "meshlink/transaction/command.h"

namespace Meshlink
{

// SendData (0x13): carries one application command to a node.
class SendDataTransaction : public RetryAndTimeoutTransaction
{
    Q_OBJECT
public:
    SendDataTransaction(CommandPtr command, quint8 callbackId);

    void start() override;
    bool stop() override;
    void failed() override;
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;

    quint8 callbackId() const { return m_callbackId; }
    CommandPtr command() const { return m_command; }

public slots:
    void onCommandCancelled();

private:
    void report(bool ok);

    CommandPtr m_command;
    quint8 m_callbackId;
};

} // namespace Meshlink
