#include "IMCommandTransactions/icommandtransaction.h"

// The device time-out repeats: a transaction that keeps waiting is retried once per period.
ICommandTransaction::ICommandTransaction(int maxRetries, QObject* parent)
    : TransactionBase(maxRetries, false, parent)
{
}
