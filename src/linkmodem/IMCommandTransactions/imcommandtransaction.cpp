#include "IMCommandTransactions/imcommandtransaction.h"

#include "IMCommands/nak.h"
#include "linkmodemlogging.h"

IMCommandTransaction::IMCommandTransaction(int maxRetries, QObject* parent)
    : TransactionBase(maxRetries, true, parent)
{
}

bool IMCommandTransaction::receiveCommand(IIMCommandPtr command)
{
    if (command && command->code() == NAK::Code) {
        stopTimeout();
        retry();
        return true;
    }
    return false;
}

void IMCommandTransaction::onTimeout()
{
    qCDebug(lcLinkmodem) << "IMCommandTransaction::onTimeout";
    TransactionBase::onTimeout();
}
