#pragma once

#include "insteoncommand.h"

#include <QObject>
#include <QSharedPointer>
#include <QTimer>

class ICommandTransaction;
typedef QSharedPointer<ICommandTransaction> ICommandTransactionPtr;

// One exchange with an Insteon device: send a device message through the modem, wait for the
// modem to accept it, then for the device's answer, retrying at the device level.
class ICommandTransaction : public QObject
{
    Q_OBJECT
public:
    ICommandTransaction(int maxRetries, QObject* parent);

    // Held so that the last release deletes it later (it emits done() from inside itself);
    // a transaction its QObject parent already deleted is not touched again.
    static ICommandTransactionPtr makePtr(ICommandTransaction* transaction);

    int retryCount() const { return m_retryCount; }
    int maxRetries() const { return m_maxRetries; }

    virtual void failed() = 0;
    virtual void transmit() = 0;
    virtual void cancel() = 0;
    virtual void retry();
    // The modem accepted the message.
    virtual void sent() = 0;

signals:
    void transmitCommand(InsteonCommand command);
    void done(ICommandTransaction* self);

public slots:
    // True: the message is taken and not offered to the listeners.
    virtual bool receiveCommand(const InsteonCommand& command) = 0;
    void onTimeout();

protected:
    void startTimeout(int ms);
    void stopTimeout();

private:
    QTimer m_timer;
    int m_retryCount = 0;
    int m_maxRetries = 0;
};

Q_DECLARE_METATYPE(ICommandTransactionPtr)
