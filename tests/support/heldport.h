// A loopback TCP port this test holds without listening: a connection there is refused, and no
// other program can take the port meanwhile, as it could take one that was found free and let
// go. Listening later hands the same socket to a server, with no moment in which the port is
// free.
#pragma once

#include <QTcpServer>

#include <arpa/inet.h>
#include <list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZandorTest
{

class HeldTcpPort
{
public:
    HeldTcpPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // No SO_REUSEADDR: nobody else may bind the port while it is held.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            release();
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~HeldTcpPort() { release(); }
    HeldTcpPort(const HeldTcpPort&) = delete;
    HeldTcpPort& operator=(const HeldTcpPort&) = delete;

    // 0 when no port could be held.
    quint16 port() const { return m_port; }

    // The server listens on the held port from now on, and owns its socket.
    bool listen(QTcpServer& server)
    {
        if (m_fd < 0 || ::listen(m_fd, SOMAXCONN) != 0 || !server.setSocketDescriptor(m_fd))
            return false;
        m_fd = -1;
        return true;
    }

private:
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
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
