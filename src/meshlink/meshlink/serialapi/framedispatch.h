#pragma once

#include "meshlink/serialapi/framing.h"
#include "meshlink/serialapi/ilistener.h"
#include "meshlink/serialapi/itransaction.h"

#include <QList>

namespace Meshlink
{

class ITransport;

// Runs one chip transaction at a time, first in first out, and offers every frame from the
// chip to the current transaction first, then to the listeners.
class FrameDispatch : public QObject
{
    Q_OBJECT
public:
    explicit FrameDispatch(QObject* parent = nullptr);
    ~FrameDispatch() override;

    void setTransport(ITransport* transport);
    void addListener(IListenerPtr listener);
    void clearQueue();
    // Ends the current exchange and every waiting one as failed: the chip they were for is gone.
    void abandonAll();
    // While closed, transactions wait unstarted: frames of an earlier session must never reach
    // the chip of the next one. Opening ends those that waited (failed), then runs the queue.
    void setOpen(bool open);
    bool isOpen() const { return m_open; }

    Framing& framing() { return m_framing; }
    bool isBusy() const { return !m_current.isNull(); }
    int queued() const { return m_queue.size(); }

public slots:
    void send(Meshlink::ITransactionPtr transaction);
    void transactionDone(Meshlink::ITransaction* transaction);
    void listenDone(Meshlink::IListener* listener);
    void receive(Meshlink::Framing::FrameTypes type, QByteArray payload);

private:
    void startNext();

    QList<ITransactionPtr> m_queue;
    QList<IListenerPtr> m_listeners;
    ITransactionPtr m_current;
    bool m_open = true;
    Framing m_framing;
    QList<QMetaObject::Connection> m_currentConnections;
};

} // namespace Meshlink
