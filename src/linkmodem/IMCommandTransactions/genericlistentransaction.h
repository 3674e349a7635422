#pragma once

#include "IMCommandTransactions/imcommandtransaction.h"

#include <functional>

// Watches the received commands of one code (every code when below 0) without ever being
// the current transaction of the session.
class GenericListenTransaction : public IMCommandTransaction
{
    Q_OBJECT
public:
    typedef std::function<bool(IIMCommandPtr command)> Callback;

    GenericListenTransaction(int code, Callback callback, QObject* parent);

    void failed() override { }
    void transmit() override { }
    void cancel() override { m_callback = nullptr; }
    void retry() override { }
    bool receiveCommand(IIMCommandPtr command) override;

private:
    int m_code;
    Callback m_callback;
};
