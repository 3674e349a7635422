#pragma once

#include "meshlink/transaction/command.h"

#include <QTimer>
#include <functional>

namespace Meshlink
{

// One outstanding request for a node's nonce: NONCE_GET up to three times, each with its own
// wait, then the nonce or a failure to the creator's function, once.
class NonceRequest : public QObject
{
    Q_OBJECT
public:
    typedef std::function<void(bool success, QByteArray nonce)> NonceReportCB;

    NonceRequest(uchar nodeId, NonceReportCB cb);

    void start();
    void received(QByteArray nonce);
    // The node answered with a nonce already used: it is never used again, a fresh one is asked
    // for (within the request's three transmissions).
    void stale();
    quint8 nodeId() const { return m_nodeId; }
    int transmissions() const { return m_transmissions; }

public slots:
    void timedOut();
    void cancel();

signals:
    void done(Meshlink::NonceRequest* self);
    void toHardware(Meshlink::CommandPtr command);

private:
    void transmit();
    void succeed(QByteArray nonce);
    void fail();
    void finish(bool success, QByteArray nonce);

    quint8 m_nodeId;
    int m_transmissions = 0;
    bool m_acknowledged = false;
    bool m_finished = false;
    NonceReportCB m_callback;
    QSharedPointer<Command::Callbacks> m_holder;
    QTimer m_timer;
};

} // namespace Meshlink
