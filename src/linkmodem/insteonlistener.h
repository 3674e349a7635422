#pragma once

#include "IMCommandTransactions/icommandtransaction.h"

// Hears every device message the session offers to its listeners; never finishes and never
// takes a message away from the others.
class InsteonListener : public ICommandTransaction
{
    Q_OBJECT
public:
    explicit InsteonListener(QObject* parent = nullptr);

    void failed() override { }
    void transmit() override { }
    void cancel() override { }
    void retry() override { }
    void sent() override { }
    bool receiveCommand(const InsteonCommand& command) override;

signals:
    void commandReceived(InsteonCommand command);
};
