#include "meshlink/serialapi/framedispatch.h"
#include "meshlink/logging.h"

#include <QDebug>
#include <shared/singleshot.h>

namespace Meshlink
{

FrameDispatch::FrameDispatch(QObject* parent)
    : QObject(parent)
{
    connect(&m_framing, &Framing::receive, this, &FrameDispatch::receive);
}

FrameDispatch::~FrameDispatch()
{
    for (const auto& c : qAsConst(m_currentConnections))
        disconnect(c);
}

void FrameDispatch::setTransport(ITransport* transport)
{
    m_framing.setTransport(transport);
}

void FrameDispatch::addListener(IListenerPtr listener)
{
    if (!listener)
        return;
    connect(listener.data(), &IListener::done, this, &FrameDispatch::listenDone);
    m_listeners.append(listener);
}

void FrameDispatch::send(ITransactionPtr transaction)
{
    if (!transaction)
        return;
    m_queue.append(transaction);
    startNext();
}

void FrameDispatch::startNext()
{
    if (!m_open || m_current || m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    ITransaction* tx = m_current.data();
    m_currentConnections << connect(tx, &ITransaction::done, this, &FrameDispatch::transactionDone);
    m_currentConnections << connect(tx, &ITransaction::send, &m_framing,
        static_cast<bool (Framing::*)(Framing::FrameTypes, QByteArray)>(&Framing::send));
    tx->start();
}

void FrameDispatch::transactionDone(ITransaction* transaction)
{
    if (!m_current || transaction != m_current.data())
        return;
    for (const auto& c : qAsConst(m_currentConnections))
        disconnect(c);
    m_currentConnections.clear();
    // The transaction is still inside its own done() emission (often inside one of its timer
    // signals); keep it alive until control is back in the event loop.
    ITransactionPtr finished = m_current;
    m_current.clear();
    Nortavex::SingleShot::singleShot(
        0, [finished]() {}, this);
    startNext();
}

void FrameDispatch::listenDone(IListener* listener)
{
    for (int i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners.at(i).data() == listener) {
            disconnect(listener, &IListener::done, this, &FrameDispatch::listenDone);
            m_listeners.removeAt(i);
            return;
        }
    }
}

void FrameDispatch::clearQueue()
{
    const QList<ITransactionPtr> waiting = m_queue;
    m_queue.clear();
    for (const ITransactionPtr& tx : waiting)
        tx->stop();
}

void FrameDispatch::setOpen(bool open)
{
    if (open == m_open)
        return;
    if (open) {
        const QList<ITransactionPtr> waiting = m_queue;
        m_queue.clear();
        for (const ITransactionPtr& tx : waiting)
            tx->stop();
    }
    m_open = open;
    startNext();
}

void FrameDispatch::abandonAll()
{
    // Taken first: a failure callback may queue new requests, which then start on their own.
    const QList<ITransactionPtr> waiting = m_queue;
    m_queue.clear();
    if (ITransactionPtr current = m_current) {
        current->stop();
        // One that stops by asking the chip (or cannot stop now) would wait for a chip that is
        // not there: it is let go at once.
        if (m_current == current)
            transactionDone(current.data());
    }
    for (const ITransactionPtr& tx : waiting)
        tx->stop();
    startNext();
}

void FrameDispatch::receive(Framing::FrameTypes type, QByteArray payload)
{
    if (m_current) {
        ITransactionPtr current = m_current; // may finish inside receive()
        if (current->receive(type, payload))
            return;
    }
    const QList<IListenerPtr> listeners = m_listeners;
    for (const IListenerPtr& listener : listeners) {
        if (listener->receive(type, payload))
            return;
    }
    if (!payload.isEmpty())
        qCDebug(lcMeshlink).noquote() << QStringLiteral("FrameDispatch::receive / unhandled frame ")
                                      << QString::fromLatin1(payload.toHex(' '));
}

} // namespace Meshlink
