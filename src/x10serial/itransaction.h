#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>

// One exchange with the interface; the engine feeds it incoming bytes while it is current.
class ITransaction
{
public:
    virtual ~ITransaction() = default;
    virtual void start(std::function<void(const QByteArray&)> transmit, std::function<void()> done) = 0;
    // Removes from the front of buffer the bytes dealt with and leaves the rest.
    virtual void receive(QByteArray& buffer) = 0;

    void startClock() { clock.start(); }
    void startQueueClock() { queueClock.start(); }
    // Milliseconds since it was queued; 0 before.
    qint64 queueAge() const { return queueClock.isValid() ? queueClock.elapsed() : 0; }
    // Milliseconds since the engine made it current; 0 before.
    qint64 age() const { return clock.isValid() ? clock.elapsed() : 0; }

protected:
    QElapsedTimer clock;
    QElapsedTimer queueClock;
};
