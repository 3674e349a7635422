#pragma once

#include "meshlink/transaction/icommandtransaction.h"

#include <QList>
#include <QMap>

namespace Meshlink
{

// Runs the command transactions of each node one at a time, in the order queued, with a short
// pause between two, and offers every incoming command to the one running for its node as a
// possible reply. Nodes do not wait on each other: a node that is slow to answer, or never does,
// holds only its own commands (the chip still sends one frame at a time).
class CommandTransactionQueue : public QObject
{
    Q_OBJECT
public:
    explicit CommandTransactionQueue(QObject* parent = nullptr);

    void clear();
    // Ends the running and every waiting transaction as failed, each with its callback.
    void abandonAll();
    // While closed (no chip, or the chip of an earlier session), transactions wait and none is
    // started; they are ended by the next abandonAll.
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    // One running transaction (the oldest started), or null when none runs.
    ICommandTransactionPtr current() const;
    int running() const { return m_running.size(); }
    int pending() const { return m_pending.size(); }
    static QString describe(const ICommandTransactionPtr& tx);

public slots:
    void queue(Meshlink::ICommandTransactionPtr tx);
    void checkQueue();
    void transactionDone(Meshlink::ICommandTransaction* ctx);
    void fromHardware(Meshlink::CommandPtr command);

signals:
    void toHardware(Meshlink::CommandPtr command);

private:
    struct Running {
        ICommandTransactionPtr tx;
        QList<QMetaObject::Connection> connections;
        quint64 order = 0;
    };
    void release(Running& running);

    QList<ICommandTransactionPtr> m_pending;
    QMap<quint8, Running> m_running;
    // Nodes in the pause after their last transaction.
    QList<quint8> m_resting;
    quint64 m_started = 0;
    bool m_open = true;
};

} // namespace Meshlink
