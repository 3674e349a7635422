#include "meshlink/noncerequest.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/security.h"
#include "meshlink/stacktimings.h"

#include <QDebug>

namespace Meshlink
{

NonceRequest::NonceRequest(uchar nodeId, NonceReportCB cb)
    : m_nodeId(nodeId)
    , m_callback(std::move(cb))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(StackTimings::current().nonceRequestTimeout);
    connect(&m_timer, &QTimer::timeout, this, &NonceRequest::timedOut);
}

void NonceRequest::start()
{
    transmit();
}

void NonceRequest::timedOut()
{
    transmit();
}

void NonceRequest::cancel()
{
    fail();
}

void NonceRequest::transmit()
{
    if (m_finished)
        return;
    ++m_transmissions;
    if (m_transmissions > 3) {
        fail();
        return;
    }
    m_timer.start();
    CommandPtr command(new Command(true, m_nodeId, 0, CommandClass::Security::nonceGet(), 0x25, false, {}));
    QSharedPointer<Command::Callbacks> holder = command->createCallback();
    Command::Callbacks* mine = holder.data();
    holder->function = [this, mine](bool ok, quint8) {
        if (ok)
            m_acknowledged = true;
        else {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("NonceRequest::transmit / nonce request timed out, retransmitting...");
            transmit();
        }
        // Release this NONCE_GET's holder, unless a retransmission made just now replaced it.
        if (m_holder.data() == mine)
            m_holder.clear();
    };
    m_holder = holder;
    emit toHardware(command);
}

void NonceRequest::received(QByteArray nonce)
{
    if (m_finished)
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("NonceRequest::received / ack : ") << m_acknowledged
                                  << QString::fromLatin1(nonce.toHex(' '));
    if (m_acknowledged) {
        succeed(nonce);
        return;
    }
    qCDebug(lcMeshlink).noquote() << QStringLiteral("NonceRequest::received / got nonce without ACK, retry");
    transmit();
}

void NonceRequest::stale()
{
    if (m_finished)
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("NonceRequest::stale / nonce used before, asking again");
    transmit();
}

void NonceRequest::succeed(QByteArray nonce)
{
    m_holder.clear();
    m_timer.stop();
    finish(true, nonce);
}

void NonceRequest::fail()
{
    if (m_finished)
        return;
    m_holder.clear();
    m_timer.stop();
    finish(false, QByteArray());
}

void NonceRequest::finish(bool success, QByteArray nonce)
{
    m_finished = true;
    if (m_callback) {
        NonceReportCB callback = std::move(m_callback);
        m_callback = nullptr;
        callback(success, nonce);
    }
    emit done(this);
}

} // namespace Meshlink
