// The USB seam over local packet sockets: an adapter served by another process on this machine
// (an emulator) answers at a UNIX packet socket, one answer packet for each request packet:
//   'C' request value(2, LE) index(2, LE)  -> 1 (done) or 0
//   'O' data                                -> 1 or 0
//   'I' length(2, LE)                       -> up to length bytes
//   'S'                                     -> one status packet
// ZANDOR_DS2490_SOCKETS lists the sockets (paths separated by ':'); they are then the adapters'
// paths, and libusb is not asked.

#include "onewire/usblink.h"

#include <QDebug>

#include "onewirelogging.h"
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace OneWire
{
namespace
{
    class SocketLink : public UsbLink
    {
    public:
        SocketLink(int fd, bool owned)
            : m_fd(fd)
            , m_owned(owned)
        {
        }
        ~SocketLink() override
        {
            if (m_owned)
                ::close(m_fd);
        }
        bool control(int request, int value, int index) override
        {
            QByteArray p(1, 'C');
            p.append(char(request));
            p.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
            p.append(char(index & 0xFF)).append(char((index >> 8) & 0xFF));
            return ask(p) == QByteArray(1, 1);
        }
        bool bulkOut(const QByteArray& data) override
        {
            return ask(QByteArray(1, 'O') + data) == QByteArray(1, 1);
        }
        QByteArray bulkIn(int length, int) override
        {
            QByteArray p(1, 'I');
            p.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF));
            return ask(p);
        }
        QByteArray status(int) override { return ask(QByteArray(1, 'S')); }
        bool isGone() override
        {
            // The serving process closed its end: as an adapter pulled from the bus.
            pollfd p { m_fd, 0, 0 };
            if (!m_gone && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
                m_gone = true;
            return m_gone;
        }

    private:
        QByteArray ask(const QByteArray& request)
        {
            if (::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
                m_gone = m_gone || errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN;
                return {};
            }
            QByteArray answer(4096, 0);
            const ssize_t n = ::recv(m_fd, answer.data(), size_t(answer.size()), 0);
            if (n == 0)
                m_gone = true;
            return n < 0 ? QByteArray() : answer.left(int(n));
        }

        int m_fd;
        bool m_owned;
        bool m_gone = false;
    };

    std::unique_ptr<UsbLink> connectTo(const QString& path)
    {
        const QByteArray name = path.toLocal8Bit();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path))
            return nullptr;
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            qCDebug(lcOneWire) << "OneWire::usb / no adapter at" << path;
            ::close(fd);
            return nullptr;
        }
        return socketUsbLink(fd, true);
    }
} // namespace

std::unique_ptr<UsbLink> socketUsbLink(int fd, bool owned)
{
    return std::unique_ptr<UsbLink>(new SocketLink(fd, owned));
}

UsbBackend socketUsbBackend(const QStringList& paths)
{
    UsbBackend b;
    b.list = [paths] { return paths; };
    b.open = [paths](const QString& path) -> std::unique_ptr<UsbLink> {
        if (!paths.contains(path))
            return nullptr;
        return connectTo(path);
    };
    return b;
}
} // namespace OneWire
