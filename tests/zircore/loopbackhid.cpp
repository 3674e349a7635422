#include "loopbackhid.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The library's end: what ZIR reads and writes.
class LoopbackHidDevice : public ZIRHidDevice
{
public:
    explicit LoopbackHidDevice(int fd)
        : m_fd(fd)
    {
    }
    ~LoopbackHidDevice() override { ::close(m_fd); }

    int read(unsigned char* data, std::size_t length, int timeoutMs) override
    {
        pollfd p { m_fd, POLLIN, 0 };
        int ready;
        do {
            ready = ::poll(&p, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        const ssize_t n = ::recv(m_fd, data, length, 0);
        // 0 is the peer's end of file: the device is gone, as a failed HID read says.
        return n > 0 ? int(n) : -1;
    }

    int write(const unsigned char* data, std::size_t length) override
    {
        const ssize_t n = ::send(m_fd, data, length, MSG_NOSIGNAL);
        return n < 0 ? -1 : int(n);
    }

private:
    int m_fd;
};

} // namespace

LoopbackHidPeer::LoopbackHidPeer(int fd, QObject* parent)
    : QObject(parent)
    , m_fd(fd)
{
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LoopbackHidPeer::onReadable);
}

LoopbackHidPeer::~LoopbackHidPeer()
{
    close();
}

bool LoopbackHidPeer::sendReport(const QByteArray& report)
{
    if (m_fd < 0)
        return false;
    return ::send(m_fd, report.constData(), std::size_t(report.size()), MSG_NOSIGNAL) == report.size();
}

bool LoopbackHidPeer::sendReport(std::initializer_list<int> bytes)
{
    QByteArray report;
    for (int b : bytes)
        report.append(char(b));
    return sendReport(report);
}

void LoopbackHidPeer::close()
{
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
}

QList<QByteArray> LoopbackHidPeer::takeReports()
{
    QList<QByteArray> taken;
    taken.swap(m_reports);
    return taken;
}

bool LoopbackHidPeer::waitForReports(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QSignalSpy spy(this, &LoopbackHidPeer::reportWritten);
    while (m_reports.size() < count) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || !spy.wait(left))
            return m_reports.size() >= count;
    }
    return true;
}

void LoopbackHidPeer::onReadable()
{
    char buffer[256];
    const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n <= 0) {
        if (n == 0)
            m_notifier->setEnabled(false);
        return;
    }
    const QByteArray report(buffer, int(n));
    m_reports.append(report);
    emit reportWritten(report);
}

LoopbackHidBackend::LoopbackHidBackend() = default;

LoopbackHidBackend::~LoopbackHidBackend() = default;

void LoopbackHidBackend::plug(const ZIRHidDeviceInfo& info, bool openable)
{
    m_entries.append(info);
    m_openable.insert(info.path, openable);
}

void LoopbackHidBackend::unplug(const QString& path)
{
    hide(path);
    breakLink(path);
}

void LoopbackHidBackend::hide(const QString& path)
{
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries.at(i).path == path)
            m_entries.removeAt(i);
    }
}

void LoopbackHidBackend::breakLink(const QString& path)
{
    if (LoopbackHidPeer* p = m_peers.value(path))
        p->close();
}

LoopbackHidPeer* LoopbackHidBackend::peer(const QString& path) const
{
    return m_peers.value(path);
}

QList<ZIRHidDeviceInfo> LoopbackHidBackend::enumerate()
{
    ++m_enumerateCount;
    return m_entries;
}

ZIRHidDevicePtr LoopbackHidBackend::open(const QString& path)
{
    if (!m_openable.value(path, false))
        return nullptr;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
        return nullptr;
    if (LoopbackHidPeer* old = m_peers.value(path))
        delete old;
    m_peers.insert(path, new LoopbackHidPeer(fds[1], this));
    m_openCount[path] += 1;
    emit opened(path);
    return ZIRHidDevicePtr(new LoopbackHidDevice(fds[0]));
}

ZIRHidDeviceInfo LoopbackHidBackend::zir1(const QString& serial, quint16 release, const QString& path)
{
    ZIRHidDeviceInfo info;
    info.path = path.isEmpty() ? QStringLiteral("/dev/hidraw-zir1-") + serial : path;
    info.serial = serial;
    info.vendorId = 0x20A0;
    info.productId = 0x413F;
    info.release = release;
    info.usagePage = 0xFF00;
    info.usage = 1;
    info.interfaceNumber = 0;
    return info;
}

ZIRHidDeviceInfo LoopbackHidBackend::zir4(const QString& serial, const QString& path)
{
    ZIRHidDeviceInfo info
        = zir1(serial, 0x0001, path.isEmpty() ? QStringLiteral("/dev/hidraw-zir4-") + serial : path);
    info.productId = 0x4155;
    return info;
}
