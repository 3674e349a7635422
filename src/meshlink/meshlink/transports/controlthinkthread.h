#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

struct hid_device_;

namespace Meshlink
{

// Polls the HID stick for data: every 100 ms when idle, every 10 ms for ten cycles after
// any traffic or wake-up. The only thread of the stack.
class ControlThinkThread : public QThread
{
    Q_OBJECT
public:
    explicit ControlThinkThread(hid_device_* device);

    void requestStop() { m_stop = true; }

public slots:
    void run() override;
    void readNow();

signals:
    void receive(QByteArray data);
    void readError();

private:
    hid_device_* m_device; // borrowed; the transport closes it after this thread has ended
    std::atomic<bool> m_stop { false };
    QWaitCondition m_wake;
    QMutex m_mutex;
};

} // namespace Meshlink
