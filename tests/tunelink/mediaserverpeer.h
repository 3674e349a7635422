#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "heldport.h"

// Plays the media server for the tests: a TCP server on 127.0.0.1 that records every byte the
// client writes and sends whatever the test scripts.
class MediaServerPeer : public QObject
{
    Q_OBJECT
public:
    MediaServerPeer();

    quint16 port() const { return m_server.serverPort(); }
    // Waits for the next connection not yet waited for.
    bool waitForConnection(int timeout = 5000);
    int connectionCount() const { return m_connections; }
    QTcpSocket* socket() const { return m_socket; }

    // Takes exactly count bytes once they have arrived; fewer when time runs out.
    QByteArray take(int count, int timeout = 5000);
    // Takes bytes up to and including the next LF.
    QByteArray takeLine(int timeout = 5000);
    QByteArray pending() const { return m_received; }

    void send(const QByteArray& bytes);
    // Sends the bytes and returns once the client has read them.
    bool sendAndWaitRead(const QByteArray& bytes, QObject* clientSocketOwner);
    bool waitForDisconnect(int timeout = 5000);
    void closeConnection();
    // Refuses connections until listening again on the same port, which stays held meanwhile.
    void stopListening() { m_server.close(); }
    bool listenAgain(quint16 port) { return port == m_port.port() && m_port.listen(m_server); }

private:
    void onNewConnection();

    ZandorTest::HeldTcpPort m_port;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_received;
    int m_connections = 0;
    int m_seen = 0;
};

// Keeps the library's time-outs out of the way of byte-for-byte checks and discovery on the
// loopback interface, and restores the defaults afterwards.
#include "tunelinkdefaults.h"

class TestDefaults
{
public:
    TestDefaults();
    ~TestDefaults();
    Nortavex::TunelinkDefaults& values() { return Nortavex::TunelinkDefaults::current(); }

private:
    Nortavex::TunelinkDefaults m_saved;
};
