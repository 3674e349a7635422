// Ports a test holds for the whole time it needs them, instead of ports found free and let go,
// which any other program on the machine may take meanwhile.
#pragma once

#include <QTcpServer>

#include <arpa/inet.h>
#include <list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZandorTest
{

// A loopback TCP port this test holds: while no server of the test listens there, a connection
// is refused, and no other program can take the port meanwhile, as it could take one that was
// found free and let go. A server listens there through listen() (on a socket of its own beside
// the held one, both marked to share the port), and after it closes, the port is still held, for
// the next listen().
class HeldTcpPort
{
public:
    HeldTcpPort()
    {
        m_fd = bound(0);
        sockaddr_in address = {};
        socklen_t size = sizeof address;
        if (m_fd >= 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~HeldTcpPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldTcpPort(const HeldTcpPort&) = delete;
    HeldTcpPort& operator=(const HeldTcpPort&) = delete;

    // 0 when no port could be held.
    quint16 port() const { return m_port; }

    // The server listens on the held port from now on, on a socket it owns.
    bool listen(QTcpServer& server)
    {
        const int fd = m_port ? bound(m_port) : -1;
        if (fd < 0)
            return false;
        if (::listen(fd, SOMAXCONN) != 0 || !server.setSocketDescriptor(fd)) {
            ::close(fd);
            return false;
        }
        return true;
    }

private:
    // A TCP socket on 127.0.0.1 that shares its port with the test's own sockets only (the same
    // user, the same mark); nobody else may bind the port while it is open.
    static int bound(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0
            || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    int m_fd = -1;
    quint16 m_port = 0;
};

// A loopback UDP port held for the test's own programs: they bind it too, as discovery does
// (sharing the address), while any other program's socket is refused the port and the system
// never hands it out. The holder is connected to a port no sender uses, so every datagram to
// the port goes to the test's own sockets.
class HeldUdpPort
{
public:
    HeldUdpPort()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in nobody = address;
        nobody.sin_port = htons(1);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
            || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody) != 0) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~HeldUdpPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldUdpPort(const HeldUdpPort&) = delete;
    HeldUdpPort& operator=(const HeldUdpPort&) = delete;

    // 0 when no port could be held.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// A loopback UDP port held as above until the test program ends.
inline quint16 heldUdpPort()
{
    static std::list<HeldUdpPort> ports;
    ports.emplace_back();
    return ports.back().port();
}

} // namespace ZandorTest
