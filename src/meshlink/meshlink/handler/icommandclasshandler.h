#pragma once

#include "meshlink/transaction/command.h"
#include "meshlink/transaction/icommandtransaction.h"

#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QWeakPointer>
#include <functional>

namespace Meshlink
{

class Node;

// Base of the objects that serve one command class of one node or end point: the link to the
// node (weak, the node owns its handlers), polling, queueing commands as transactions and the
// poll settings kept in the node record.
class ICommandClassHandler : public QObject
{
    Q_OBJECT
public:
    explicit ICommandClassHandler(QWeakPointer<Node> node);
    ~ICommandClassHandler() override;

    QSharedPointer<Node> node() const { return m_node.toStrongRef(); }
    bool isSecure() const { return m_secure; }
    void setSecure(bool secure) { m_secure = secure; }

    // Called by the node right after it has created and wired the handler.
    void restart();

    bool pollOnSet() const { return m_pollOnSet; }
    bool pollOnWakeup() const { return m_pollOnWakeup; }
    int pollTimer() const { return m_pollTimer; }
    void setPollOnSet(bool on);
    void setPollOnWakeup(bool on);
    void setPollTimer(int ms);
    bool isPollTimerActive() const { return m_timer.isActive(); }

    void loadPollSettings();
    void savePollSettings();

    // A command that expects no reply (the sets).
    void queueCommand(quint8 nodeId, quint8 endPointId, const QByteArray& payload, bool request,
        std::function<void(bool ok)> done = nullptr);
    // A command that expects a reply of the given class and command (the gets).
    void queueCommandEx(quint8 nodeId, quint8 endPointId, const QByteArray& payload, quint8 replyCommandClass,
        quint8 replyCommand, std::function<void(bool ok, const QByteArray& reply)> done, int tries,
        int timeout);

    virtual void start();
    virtual bool onCommand(Meshlink::CommandPtr command) = 0;
    virtual bool canPoll() const { return true; }
    virtual QString name() const = 0;
    virtual quint16 commandClassId() const = 0;

public slots:
    virtual void onPoll() = 0;
    void onShouldPoll();

signals:
    void queue(Meshlink::ICommandTransactionPtr tx);

private:
    void applyPollTimer();

    QWeakPointer<Node> m_node;
    QTimer m_timer;
    bool m_secure = false;
    bool m_pollOnSet = false;
    bool m_pollOnWakeup = true;
    int m_pollTimer = 0;
};

typedef QSharedPointer<ICommandClassHandler> ICommandClassHandlerPtr;

} // namespace Meshlink

Q_DECLARE_METATYPE(Meshlink::ICommandClassHandlerPtr)
