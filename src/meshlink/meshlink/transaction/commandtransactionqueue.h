#pragma once

#include "meshlink/transaction/icommandtransaction.h"

#include <QList>

namespace Meshlink
{

// Runs one command transaction at a time for the whole network, with a short pause between two,
// and offers every incoming command to the current one as a possible reply.
class CommandTransactionQueue : public QObject
{
    Q_OBJECT
public:
    explicit CommandTransactionQueue(QObject* parent = nullptr);

    void clear();
    // Ends the current and every waiting transaction as failed, each with its callback.
    void abandonAll();
    // While closed (no chip, or the chip of an earlier session), transactions wait and none is
    // started; they are ended by the next abandonAll.
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    ICommandTransactionPtr current() const { return m_current; }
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
    QList<ICommandTransactionPtr> m_pending;
    ICommandTransactionPtr m_current;
    bool m_open = true;
    QList<QMetaObject::Connection> m_currentConnections;
};

} // namespace Meshlink
