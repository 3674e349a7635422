#include "IMCommandTransactions/icommandtransaction.h"

#include <QPointer>

ICommandTransaction::ICommandTransaction(int maxRetries, QObject* parent)
    : QObject(parent)
    , m_maxRetries(maxRetries)
{
    connect(&m_timer, &QTimer::timeout, this, &ICommandTransaction::onTimeout);
}

ICommandTransactionPtr ICommandTransaction::makePtr(ICommandTransaction* transaction)
{
    QPointer<ICommandTransaction> guard(transaction);
    return ICommandTransactionPtr(transaction, [guard](ICommandTransaction*) {
        if (guard)
            guard->deleteLater();
    });
}

void ICommandTransaction::retry()
{
    ++m_retryCount;
    if (m_retryCount > m_maxRetries)
        failed();
    else
        transmit();
}

void ICommandTransaction::onTimeout()
{
    retry();
}

void ICommandTransaction::startTimeout(int ms)
{
    m_timer.start(ms);
}

void ICommandTransaction::stopTimeout()
{
    m_timer.stop();
}
