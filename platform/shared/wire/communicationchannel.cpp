#include "shared/communicationchannel.h"

#include "enginelogging.h"
#include <QDebug>
#include <QMetaMethod>
#include <QUuid>

namespace Nortavex
{

CommunicationChannel::CommunicationChannel(const QString& topic, QObject* parent)
    : QObject(parent)
    , m_topic(topic)
    , m_requesterId(QUuid::createUuid().toString())
{
}

void CommunicationChannel::incoming(
    const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2)
{
    if (topic != m_topic)
        return;
    if (!text1.isEmpty() && text1 != m_requesterId)
        return; // an answer for another channel object of the same topic
    handleIncoming(text2, bytes, !text1.isEmpty());
}

bool CommunicationChannel::sendRequest(const QString& operation, const QByteArray& bytes)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&CommunicationChannel::outgoing))) {
        qCDebug(lcEngine) << "CommunicationChannel::sendRequest / no connection for" << m_topic << operation;
        return false;
    }
    emit outgoing(m_topic, bytes, m_requesterId, operation);
    return true;
}

} // namespace Nortavex
