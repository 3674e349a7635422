#include "IMCommandTransactions/imcommandtransaction.h"
#include "linkmodemlogging.h"

#include "IMCommands/nak.h"

#include <QDebug>
#include <QPointer>

IMCommandTransaction::IMCommandTransaction(int maxRetries, QObject* parent)
    : QObject(parent)
    , m_maxRetries(maxRetries)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IMCommandTransaction::onTimeout);
}

IMCommandTransactionPtr IMCommandTransaction::makePtr(IMCommandTransaction* transaction)
{
    QPointer<IMCommandTransaction> guard(transaction);
    return IMCommandTransactionPtr(transaction, [guard](IMCommandTransaction*) {
        if (guard)
            guard->deleteLater();
    });
}

void IMCommandTransaction::retry()
{
    ++m_retryCount;
    if (m_retryCount > m_maxRetries)
        failed();
    else
        transmit();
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
    retry();
}

void IMCommandTransaction::startTimeout(int ms)
{
    m_timer.start(ms);
}

void IMCommandTransaction::stopTimeout()
{
    m_timer.stop();
}
