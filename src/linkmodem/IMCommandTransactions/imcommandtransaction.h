#pragma once

#include "IMCommands/iimcommand.h"

#include <QObject>
#include <QSharedPointer>
#include <QTimer>

class IMCommandTransaction;
typedef QSharedPointer<IMCommandTransaction> IMCommandTransactionPtr;

// One exchange with the modem: send a command, wait for its answer, retry on silence.
class IMCommandTransaction : public QObject
{
    Q_OBJECT
public:
    IMCommandTransaction(int maxRetries, QObject* parent);

    // Holds a transaction so that the last release deletes it later: a transaction emits done()
    // from inside its own operations and must outlive that emission. A transaction that its
    // QObject parent has already deleted is not touched again.
    static IMCommandTransactionPtr makePtr(IMCommandTransaction* transaction);

    int retryCount() const { return m_retryCount; }
    int maxRetries() const { return m_maxRetries; }

    virtual void failed() = 0;
    virtual void transmit() = 0;
    virtual void cancel() = 0;
    virtual void retry();

signals:
    void transmitCommand(IIMCommandPtr command);
    void done(IMCommandTransaction* self);

public slots:
    virtual bool receiveCommand(IIMCommandPtr command);
    void onTimeout();

protected:
    void startTimeout(int ms);
    void stopTimeout();

private:
    QTimer m_timer;
    int m_retryCount = 0;
    int m_maxRetries = 0;
};

Q_DECLARE_METATYPE(IMCommandTransactionPtr)
