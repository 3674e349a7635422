#include "meshlink/serialapi/addnodetransaction.h"
#include "meshlink/logging.h"
#include "meshlink/stacktimings.h"

#include <QDebug>

namespace Meshlink
{

AddNodeTransaction::AddNodeTransaction(bool add, quint8 mode)
    : m_add(add)
    , m_mode(mode)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &AddNodeTransaction::onLimit);
}

void AddNodeTransaction::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void AddNodeTransaction::start()
{
    if (!m_limit.isActive() && !m_stopping)
        m_limit.start(StackTimings::current().modeLimit);
    QByteArray payload;
    payload.append(char(0x00));
    payload.append(char(function()));
    payload.append(char(m_mode));
    payload.append(char(0x01));
    emit send(Framing::SOF, payload);
}

bool AddNodeTransaction::stop()
{
    if (m_state == Adding || m_state == Removing) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("AddNodeTransaction::stop / cannot stop in this state ") << int(m_state);
        return false;
    }
    if (m_state == Idle)
        return true;
    sendStop();
    setState(Idle);
    return true;
}

void AddNodeTransaction::sendStop()
{
    QByteArray payload;
    payload.append(char(0x00));
    payload.append(char(function()));
    payload.append(char(0x05));
    payload.append(char(0x01));
    m_stopping = true;
    m_limit.start(StackTimings::current().modeStopLimit);
    emit send(Framing::SOF, payload);
}

void AddNodeTransaction::end()
{
    if (m_finished)
        return;
    m_finished = true;
    m_limit.stop();
    emit done(this);
}

void AddNodeTransaction::onLimit()
{
    if (m_finished)
        return;
    if (m_stopping) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("AddNodeTransaction::onLimit / no final status after the stop, ending.");
        setState(Idle);
        end();
        return;
    }
    // Nobody used the mode in time, or the chip never finished a node it began with.
    qCDebug(lcMeshlink).noquote() << QStringLiteral("AddNodeTransaction::onLimit / mode timed out.");
    sendStop();
    setState(Idle);
    emit timedOut();
}

bool AddNodeTransaction::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    if (m_finished)
        return false;
    if (type == Framing::SOF)
        return addNodeToNetwork(payload);
    if (type == Framing::NAK || type == Framing::CAN) {
        ++m_refusals;
        if (m_refusals >= 3) {
            setState(Idle);
            emit statusReported(7, 0); // refused: as failed
            end();
        } else if (m_stopping)
            sendStop();
        else
            start();
        return true;
    }
    return false;
}

bool AddNodeTransaction::addNodeToNetwork(const QByteArray& payload)
{
    // [type, function, callback id, status, (source, length, basic, generic, specific, classes)]:
    // the source and the node information are optional; controllers leave them out for the
    // statuses that name no node (ready, found, failed).
    if (payload.size() < 4 || quint8(payload.at(1)) != function())
        return false;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("AddNodeTransaction::addNodeToNetwork / ")
                                  << QString::fromLatin1(payload.toHex(' '));
    const quint8 status = quint8(payload.at(3));
    const quint8 source = payload.size() > 4 ? quint8(payload.at(4)) : 0;
    const quint8 length = payload.size() > 5 ? quint8(payload.at(5)) : 0;
    if (length > 2 && payload.size() >= 9) {
        if (!m_nodeInfo)
            m_nodeInfo.reset(new NodeInfo);
        m_nodeInfo->nodeId = source;
        m_nodeInfo->basic = quint8(payload.at(6));
        m_nodeInfo->generic = quint8(payload.at(7));
        m_nodeInfo->specific = quint8(payload.at(8));
        m_nodeInfo->commandClasses = NodeInfo::parseCommandClasses(payload.mid(9, length - 3));
    } else if (source != 0 && (status == 3 || status == 4 || status == 5)) {
        if (!m_nodeInfo)
            m_nodeInfo.reset(new NodeInfo);
        m_nodeInfo->nodeId = source;
    }
    emit statusReported(status, source != 0 ? source : (m_nodeInfo ? m_nodeInfo->nodeId : 0));
    switch (status) {
    case 1:
        qCDebug(lcMeshlink).noquote() << QStringLiteral("NodeStatuses::LearnReady");
        setState(m_add ? AddLearnReady : RemoveLearnReady);
        break;
    case 3:
    case 4:
        if (!m_add)
            qCDebug(lcMeshlink).noquote() << QStringLiteral("Node Removed ") << source;
        setState(m_add ? Adding : Removing);
        if (!m_add)
            emit nodeRemoved(source);
        break;
    case 5: {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("NodeStatuses::ProtocolDone");
        if (m_add)
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("Node Added") << (m_nodeInfo ? m_nodeInfo->nodeId : 0);
        setState(m_add ? AddProtocolDone : RemoveProtocolDone);
        stop();
        if (m_add && m_nodeInfo)
            emit nodeAdded(m_nodeInfo);
        end();
        break;
    }
    case 6:
        qCDebug(lcMeshlink).noquote() << QStringLiteral("NodeStatuses::Done");
        setState(Idle);
        end();
        break;
    case 7:
        qCDebug(lcMeshlink).noquote() << QStringLiteral("NodeStatuses::Failed");
        setState(Idle);
        end();
        break;
    default:
        break;
    }
    return true;
}

} // namespace Meshlink
