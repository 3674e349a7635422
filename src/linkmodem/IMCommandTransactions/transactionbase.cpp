#include "IMCommandTransactions/transactionbase.h"

TransactionBase::TransactionBase(int maxRetries, bool singleShot, QObject* parent)
    : QObject(parent)
    , m_maxRetries(maxRetries)
{
    m_timer.setSingleShot(singleShot);
    connect(&m_timer, &QTimer::timeout, this, &TransactionBase::onTimeout);
}

void TransactionBase::retry()
{
    ++m_retryCount;
    if (m_retryCount > m_maxRetries)
        failed();
    else
        transmit();
}

void TransactionBase::onTimeout()
{
    retry();
}
