#include "ptypeer.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer(QObject* parent)
    : QObject(parent)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        qWarning("PtyPeer::PtyPeer / openpty failed: %d", errno);
        return;
    }
    termios tio {};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // A program the test starts must not hold the terminal: closing it here would then not end
    // the line for the code under test.
    ::fcntl(master, F_SETFD, ::fcntl(master, F_GETFD) | FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, ::fcntl(slave, F_GETFD) | FD_CLOEXEC);
    m_master = master;
    m_slaveKeepAlive = slave;
    m_slaveName = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPeer::onReadable);
}

PtyPeer::~PtyPeer()
{
    delete m_notifier;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slaveKeepAlive >= 0)
        ::close(m_slaveKeepAlive);
}

bool PtyPeer::write(const QByteArray& bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray PtyPeer::takeReceived()
{
    QByteArray out;
    out.swap(m_received);
    return out;
}

bool PtyPeer::waitForBytes(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_received.size() < count) {
        if (deadline.hasExpired())
            return false;
        QSignalSpy spy(this, &PtyPeer::bytesReceived);
        if (m_received.size() >= count)
            break;
        spy.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

QByteArray PtyPeer::take(int count, int timeoutMs)
{
    if (!waitForBytes(count, timeoutMs))
        return {};
    QByteArray out = m_received.left(count);
    m_received.remove(0, count);
    return out;
}

void PtyPeer::onReadable()
{
    char buf[4096];
    QByteArray got;
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, int(n));
            continue;
        }
        break;
    }
    if (!got.isEmpty()) {
        m_received.append(got);
        emit bytesReceived(got);
    }
}
