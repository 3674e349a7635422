#include "meshlink/serialapi/requestnodeinfotransaction.h"
#include "meshlink/logging.h"

#include "meshlink/serialapi/nodeinfo.h"
#include "meshlink/stacktimings.h"

#include <QDebug>

namespace Meshlink
{

RequestNodeInfoTransaction::RequestNodeInfoTransaction(quint8 nodeId, Callback callback)
    : RetryAndTimeoutTransaction(
        StackTimings::current().nodeInfoTimeout, StackTimings::current().nodeInfoRetryDelay, 2)
    , m_nodeId(nodeId)
    , m_callback(std::move(callback))
{
}

void RequestNodeInfoTransaction::start()
{
    QByteArray payload;
    payload.append(char(0x00));
    payload.append(char(0x60));
    payload.append(char(m_nodeId));
    emit send(Framing::SOF, payload);
    restartTimeout();
    m_step = 0;
}

bool RequestNodeInfoTransaction::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    if (type == Framing::NAK) {
        retryOrFail();
        return true;
    }
    if (type == Framing::ACK) {
        if (m_step == 0) {
            m_step = 1;
            return true;
        }
        return false;
    }
    if (type != Framing::SOF || payload.size() < 2)
        return false;
    const quint8 function = quint8(payload.at(1));
    switch (m_step) {
    case 1:
        if (function != 0x60)
            return false;
        m_step = 2;
        restartTimeout();
        return true;
    case 2: {
        if (function != 0x49 || payload.size() < 3)
            return false;
        const quint8 status = quint8(payload.at(2));
        if (status == 0x81) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("RequestNodeInfoTransaction::receive / NODE_INFO_REQ_FAILED. ") << m_nodeId;
            retryOrFail();
            return true;
        }
        if (payload.size() >= 8 && quint8(payload.at(3)) == m_nodeId && (status == 0x84 || status == 0x40)) {
            stopTimers();
            const QList<quint16> classes = NodeInfo::parseCommandClasses(payload.mid(8));
            if (m_callback)
                m_callback(
                    true, quint8(payload.at(5)), quint8(payload.at(6)), quint8(payload.at(7)), classes);
            emit done(this);
            return true;
        }
        return false;
    }
    default:
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("RequestNodeInfoTransaction::receive / unknown state.") << m_step;
        return false;
    }
}

void RequestNodeInfoTransaction::failed()
{
    if (m_callback)
        m_callback(false, 0, 0, 0, QList<quint16>());
    emit done(this);
}

bool RequestNodeInfoTransaction::stop()
{
    stopTimers();
    failed();
    return true;
}

} // namespace Meshlink
