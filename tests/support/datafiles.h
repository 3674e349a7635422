#pragma once

// Data files as tests make and inspect them: whole contents, what stands at a path (a link
// itself, not its target), and a guard for steps that must never wait on a FIFO.

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace DataFiles
{

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The kind of what stands at the path itself (S_IFREG, S_IFLNK, S_IFIFO…), 0 for nothing.
inline mode_t kindAt(const QString& path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// The mode bits of the file, through a link.
inline mode_t modeOf(const QString& path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace DataFiles

// Guards a step that must never wait on a FIFO in place of a file: should the step still run
// after a bound, a helper thread opens the write end of every FIFO that has a reader waiting
// on it, so that a step which blocked ends and the test fails instead of hanging.
// The bound is far longer than the step takes when it does not wait: only then does the guard
// look, so a reader that merely opens and closes without waiting is never mistaken for one.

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
