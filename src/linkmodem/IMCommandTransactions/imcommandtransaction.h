#pragma once

#include "IMCommandTransactions/transactionbase.h"
#include "IMCommands/iimcommand.h"

class IMCommandTransaction;
typedef QSharedPointer<IMCommandTransaction> IMCommandTransactionPtr;

// One exchange with the modem: send a command, wait for its answer, retry on silence.
class IMCommandTransaction : public TransactionBase
{
    Q_OBJECT
public:
    IMCommandTransaction(int maxRetries, QObject* parent);

    static IMCommandTransactionPtr makePtr(IMCommandTransaction* transaction)
    {
        return deferredPtr(transaction);
    }

signals:
    void transmitCommand(IIMCommandPtr command);
    void done(IMCommandTransaction* self);

public slots:
    // A bare NAK is taken as a refusal of the current try.
    virtual bool receiveCommand(IIMCommandPtr command);
    void onTimeout() override;
};

Q_DECLARE_METATYPE(IMCommandTransactionPtr)
