#include "shared/locallink.h"

#include "shared/communicationchannel.h"

namespace Nortavex {

LocalLink::LocalLink(EngineHub& hub, ClientId client, QObject* parent)
    : QObject(parent)
    , m_hub(&hub)
    , m_client(client)
{
    connect(&hub, &EngineHub::send, this, &LocalLink::fromHub, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&hub, [hub = m_hub, client] {
        if (hub)
            hub->addClient(client);
    }, Qt::QueuedConnection);
}

LocalLink::~LocalLink()
{
    if (m_hub)
        m_hub->removeClient(m_client);
}

void LocalLink::attach(CommunicationChannel* channel)
{
    connect(channel, &CommunicationChannel::outgoing, this, &LocalLink::outgoing);
    connect(this, &LocalLink::incoming, channel, &CommunicationChannel::incoming);
}

void LocalLink::outgoing(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2)
{
    QMetaObject::invokeMethod(m_hub, [hub = m_hub, client = m_client, topic, bytes, text1, text2] {
        if (hub)
            hub->deliver(client, topic, bytes, text1, text2);
    }, Qt::QueuedConnection);
}

void LocalLink::fromHub(ClientId client, const QString& topic, const QByteArray& bytes, const QString& text1,
                        const QString& text2)
{
    if (client != 0 && client != m_client)
        return;
    emit incoming(topic, bytes, text1, text2);
}

} // namespace Nortavex
