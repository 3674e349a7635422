#pragma once

#include "IMCommandTransactions/imcommandtransaction.h"

#include <functional>

// Sends one modem command and completes on the first received command of the expected code
// (by default the command's own echo). The callback gets that command, or null on failure.
class GenericTransaction : public IMCommandTransaction
{
    Q_OBJECT
public:
    typedef std::function<void(IIMCommandPtr reply)> Callback;

    GenericTransaction(IIMCommand* command, Callback callback, QObject* parent, int expectedCode,
        int maxRetries, int timeoutMs);

    IIMCommandPtr command() const { return m_command; }
    IIMCommandPtr reply() const { return m_reply; }
    quint8 expectedCode() const { return m_expectedCode; }

    void failed() override;
    void transmit() override;
    void cancel() override;
    bool receiveCommand(IIMCommandPtr command) override;

private:
    IIMCommandPtr m_command;
    IIMCommandPtr m_reply;
    quint8 m_expectedCode;
    Callback m_callback;
    int m_timeoutMs;
};
