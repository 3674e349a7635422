#include "ptypeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>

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
    m_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/ptypeer-XXXXXX"));
    const QString link = m_dir->filePath(QStringLiteral("tty"));
    if (!m_dir->isValid() || !QFile::link(QString::fromLocal8Bit(name), link)) {
        qWarning("PtyPeer::PtyPeer / cannot link %s", name);
        ::close(master);
        ::close(slave);
        return;
    }
    m_master = master;
    m_slaveKeepAlive = slave;
    m_devicePath = QString::fromLocal8Bit(name);
    m_slaveName = link;
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPeer::onReadable);
}

PtyPeer::~PtyPeer()
{
    // The link goes before the terminal: from now on the name opens nothing.
    delete m_dir;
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

QStringList PtyPeer::holders() const
{
    QStringList out;
    if (m_devicePath.isEmpty())
        return out;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QString keptHere = QString::number(m_slaveKeepAlive);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool number = false;
        pid.toLongLong(&number);
        if (!number)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            if (QFileInfo(fdDir + QLatin1Char('/') + fd).symLinkTarget() != m_devicePath)
                continue;
            if (pid == self && fd == keptHere)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            const QString name = comm.open(QIODevice::ReadOnly)
                ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                : QString();
            out << QStringLiteral("pid %1 (%2)%3 fd %4")
                       .arg(pid, name, pid == self ? QStringLiteral(", this test") : QString(), fd);
        }
    }
    return out;
}
