#include "meshlink/serialapi/senddatatransaction.h"
#include "meshlink/logging.h"

#include "meshlink/stacktimings.h"

#include <QDebug>

namespace Meshlink
{

SendDataTransaction::SendDataTransaction(CommandPtr command, quint8 callbackId)
    : RetryAndTimeoutTransaction(
        StackTimings::current().sendDataTimeout, StackTimings::current().sendDataRetryDelay, 1)
    , m_command(command)
    , m_callbackId(callbackId)
{
    if (m_command)
        connect(m_command.data(), &Command::cancelled, this, &SendDataTransaction::onCommandCancelled);
}

void SendDataTransaction::start()
{
    restartTimeout();
    const QByteArray data = m_command->data();
    QByteArray payload;
    payload.append(char(m_command->isRequest() ? 0x00 : 0x01));
    payload.append(char(0x13));
    payload.append(char(m_command->nodeId()));
    payload.append(char(data.size()));
    payload.append(data);
    payload.append(char(m_command->transmitOptions()));
    payload.append(char(m_callbackId));
    m_command->sent();
    emit send(Framing::SOF, payload);
    restartTimeout();
}

void SendDataTransaction::report(bool ok)
{
    stopTimers();
    CommandPtr command = m_command; // keeps the command alive across the call
    command->notifyTransmitted(ok, m_callbackId);
    emit done(this);
}

bool SendDataTransaction::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    if (type == Framing::ACK)
        return true;
    if (type == Framing::CAN) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("SendDataTransaction::receive / got CAN resending...");
        start();
        return false;
    }
    if (payload.size() < 2)
        return false;
    const quint8 direction = quint8(payload.at(0));
    if (direction == Framing::RESPONSE) {
        if (quint8(payload.at(1)) != 0x13 || payload.size() < 3)
            return false;
        if (payload.at(2) == 0) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SendDataTransaction::receive / got local response, not sent.");
            retryOrFail();
            return true;
        }
        if (m_command->transmitOptions() & 0x01)
            return true;
        report(true);
        return true;
    }
    if (direction == Framing::REQUEST) {
        if (quint8(payload.at(1)) != 0x13 || payload.size() < 4)
            return false;
        if (quint8(payload.at(2)) != m_callbackId) {
            qCDebug(lcMeshlink).noquote() << QStringLiteral("SendData::receive / not our sequence id.");
            return false;
        }
        if (payload.at(3) != 0) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SendDataTransaction::receive / no remote response");
            report(false);
            return true;
        }
        report(true);
        return true;
    }
    return false;
}

void SendDataTransaction::failed()
{
    CommandPtr command = m_command;
    command->notifyTransmitted(false, m_callbackId);
    emit done(this);
}

bool SendDataTransaction::stop()
{
    stopTimers();
    failed();
    return true;
}

void SendDataTransaction::onCommandCancelled()
{
    stop();
}

} // namespace Meshlink
