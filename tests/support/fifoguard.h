#pragma once

// Guards a step that must never wait on a FIFO in place of a file: should the step still run
// after a bound, a helper thread opens the write end of every FIFO that has a reader waiting
// on it, so that a step which blocked ends and the test fails instead of hanging.

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

class FifoGuard
{
public:
    FifoGuard(const QStringList& paths, int boundMs)
    {
        for (const QString& path : paths)
            m_paths.append(QFile::encodeName(path));
        m_thread = std::thread([this, boundMs] { run(boundMs); });
    }
    ~FifoGuard() { finish(); }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    // Ends the guard: whether a reader had blocked on one of the FIFOs and had to be released.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_released;
    }

private:
    void run(int boundMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return m_done; }))
            return;
        while (!m_done) {
            for (const QByteArray& path : m_paths) {
                // Without a reader waiting this fails at once (ENXIO) and changes nothing.
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_released = true;
                    ::close(fd);
                }
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; });
        }
    }

    QList<QByteArray> m_paths;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_released = false;
};
