#pragma once

#include "meshlink/transaction/icommandtransaction.h"

#include <QWeakPointer>
#include <functional>

namespace Meshlink
{

class Node;

// Sends one command and waits for its transmission result or for a reply of a given class
// and command from the same node.
class CommandTransaction : public ICommandTransaction
{
    Q_OBJECT
public:
    typedef std::function<bool(bool ok, CommandPtr reply)> Callback;

    // Everything one transaction needs, set by name so that no two flags can change places.
    struct Options {
        int timeout = -1; // ms to wait for the reply; -1: the stack's command time-out
        int retryDelay = 100;
        int tries = 3;
        bool request = true;
        quint8 nodeId = 0;
        quint8 endPointId = 0;
        QByteArray data; // command class, command, parameters
        quint8 transmitOptions = 0;
        bool secure = false;
        QWeakPointer<Node> node; // the node that asks, if any: its death ends the transaction
        Callback callback;
        // The reply awaited; both 0: the transaction ends when the command has been transmitted.
        quint8 replyCommandClass = 0;
        quint8 replyCommand = 0;
    };

    explicit CommandTransaction(Options options);
    // The same as a positional list, in the order of Options.
    CommandTransaction(int timeout, int retryDelay, int tries, bool request, quint8 nodeId, quint8 endPointId,
        QByteArray data, quint8 transmitOptions, bool secure, QWeakPointer<Node> node, Callback callback,
        quint8 replyCommandClass, quint8 replyCommand);

    void failed() override;
    void transmit() override;
    void cancel() override;
    void abandon() override;
    bool handleReply(CommandPtr reply) override;
    QString description() const override;
    quint8 targetNodeId() const override { return m_nodeId; }

    bool call(bool ok, CommandPtr reply);

    quint8 nodeId() const { return m_nodeId; }
    quint8 endPointId() const { return m_endPointId; }
    quint8 replyCommandClass() const { return m_replyCommandClass; }
    quint8 replyCommand() const { return m_replyCommand; }
    CommandPtr command() const { return m_command; }

private:
    CommandPtr m_command;
    QWeakPointer<Node> m_node;
    bool m_hadNode;
    Callback m_callback;
    quint8 m_replyCommandClass;
    quint8 m_replyCommand;
    quint8 m_nodeId;
    quint8 m_endPointId;
    QSharedPointer<Command::Callbacks> m_callbacks;
};

} // namespace Meshlink
