#include "mediaserverpeer.h"

#include <QSignalSpy>
#include <QTest>

MediaServerPeer::MediaServerPeer()
{
    m_port.listen(m_server);
    connect(&m_server, &QTcpServer::newConnection, this, &MediaServerPeer::onNewConnection);
}

void MediaServerPeer::onNewConnection()
{
    while (QTcpSocket* next = m_server.nextPendingConnection()) {
        next->setParent(this);
        if (m_socket)
            m_socket->deleteLater();
        m_socket = next;
        m_received.clear();
        ++m_connections;
        connect(next, &QTcpSocket::readyRead, this, [this, next] {
            if (next == m_socket)
                m_received.append(next->readAll());
        });
    }
}

bool MediaServerPeer::waitForConnection(int timeout)
{
    if (!QTest::qWaitFor([&] { return m_connections > m_seen; }, timeout))
        return false;
    ++m_seen;
    return true;
}

QByteArray MediaServerPeer::take(int count, int timeout)
{
    (void)QTest::qWaitFor([&] { return m_received.size() >= count; }, timeout);
    const QByteArray head = m_received.left(count);
    m_received.remove(0, head.size());
    return head;
}

QByteArray MediaServerPeer::takeLine(int timeout)
{
    (void)QTest::qWaitFor([&] { return m_received.contains('\n'); }, timeout);
    const int end = m_received.indexOf('\n');
    const QByteArray line = m_received.left(end < 0 ? m_received.size() : end + 1);
    m_received.remove(0, line.size());
    return line;
}

void MediaServerPeer::send(const QByteArray& bytes)
{
    if (m_socket) {
        m_socket->write(bytes);
        m_socket->flush();
    }
}

bool MediaServerPeer::sendAndWaitRead(const QByteArray& bytes, QObject* clientSocketOwner)
{
    QTcpSocket* client = clientSocketOwner->findChild<QTcpSocket*>();
    if (!client || !m_socket)
        return false;
    // The client's own slot was connected first, so when this spy sees readyRead the client
    // has already read what arrived.
    QSignalSpy spy(client, &QTcpSocket::readyRead);
    send(bytes);
    return spy.wait(5000);
}

bool MediaServerPeer::waitForDisconnect(int timeout)
{
    if (!m_socket)
        return true;
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return true;
    QSignalSpy spy(m_socket.data(), &QTcpSocket::disconnected);
    return spy.wait(timeout);
}

void MediaServerPeer::closeConnection()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

TestDefaults::TestDefaults()
    : m_saved(Nortavex::TunelinkDefaults::current())
{
    Nortavex::TunelinkDefaults& d = Nortavex::TunelinkDefaults::current();
    d.keepAliveInterval = 3600 * 1000;
    d.reconnectDelay = 20;
    d.discoveryInterval = 3600 * 1000;
    d.discoveryGroup = QHostAddress(QHostAddress::LocalHost);
    d.discoveryPort = 9; // nobody answers on the loopback discard port in tests that need no discovery
    d.discoveryBindAddress = QHostAddress(QHostAddress::LocalHost);
    d.discoveryBindPort = 0;
}

TestDefaults::~TestDefaults()
{
    Nortavex::TunelinkDefaults::current() = m_saved;
}
