#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

class QTcpSocket;

// Sits between a front end and a back end on 127.0.0.1, passes bytes both ways unchanged and
// keeps a copy of everything, so tests can look at what actually crossed the wire.
class TcpRelay : public QObject
{
    Q_OBJECT
public:
    TcpRelay(quint16 targetPort, QObject* parent = nullptr);
    quint16 port() const { return m_server.serverPort(); }
    QByteArray toServer() const { return m_toServer; }
    QByteArray toClient() const { return m_toClient; }
    QByteArray all() const { return m_toServer + m_toClient; }
    // Cuts every relayed connection, as a broken network would.
    void cut();

private:
    QTcpServer m_server;
    quint16 m_targetPort;
    QByteArray m_toServer;
    QByteArray m_toClient;
    QList<QTcpSocket*> m_sockets;
};
