#include "tcprelay.h"

#include <QTcpSocket>

TcpRelay::TcpRelay(quint16 targetPort, QObject* parent)
    : QObject(parent)
    , m_targetPort(targetPort)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto* upstream = new QTcpSocket(this);
            client->setParent(this);
            m_sockets << client << upstream;
            auto pending = std::make_shared<QByteArray>();
            connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, pending] {
                const QByteArray bytes = client->readAll();
                m_toServer += bytes;
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(bytes);
                else
                    *pending += bytes;
            });
            connect(upstream, &QTcpSocket::connected, this, [upstream, pending] {
                upstream->write(*pending);
                pending->clear();
            });
            connect(upstream, &QTcpSocket::readyRead, this, [this, client, upstream] {
                const QByteArray bytes = upstream->readAll();
                m_toClient += bytes;
                client->write(bytes);
            });
            connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        }
    });
}

void TcpRelay::cut()
{
    for (QTcpSocket* socket : qAsConst(m_sockets))
        socket->abort();
}
