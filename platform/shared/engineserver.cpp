#include "shared/engineserver.h"

#include "shared/framereader.h"
#include "shared/wireprotocol.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace Nortavex
{

namespace
{
    // A front end that stops reading while we keep writing is dropped rather than letting its
    // backlog eat the back end's memory.
    constexpr qint64 MaxPendingWrite = 4 * qint64(Wire::MaxFrameSize);
} // namespace

struct EngineServer::Connection {
    ClientId id = 0;
    QSslSocket* socket = nullptr;
    QTimer* loginTimer = nullptr;
    FrameReader reader { Wire::MaxLoginFrameSize };
    QByteArray nonce;
    QString peer;
    bool helloSent = false;
    bool authenticated = false;
    bool closing = false;
};

EngineServer::EngineServer(EngineHub& hub, QObject* parent)
    : QTcpServer(parent)
    , m_hub(hub)
{
    connect(&m_hub, &EngineHub::send, this, &EngineServer::send);
}

EngineServer::~EngineServer()
{
    stop();
}

void EngineServer::setIdentity(const QString& serverId, const QString& friendlyId, const QString& version)
{
    m_serverId = serverId;
    m_friendlyId = friendlyId;
    m_version = version;
}

void EngineServer::setTls(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
    m_certificateDigest
        = certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

void EngineServer::stop()
{
    close();
    const auto connections = m_connections;
    m_connections.clear();
    for (Connection* connection : connections) {
        if (connection->authenticated)
            m_hub.removeClient(connection->id);
        connection->loginTimer->stop();
        connection->loginTimer->disconnect(this);
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket->deleteLater(); // owns the login timer
        delete connection;
    }
}

int EngineServer::authenticatedCount() const
{
    int count = 0;
    for (const Connection* connection : m_connections)
        count += connection->authenticated ? 1 : 0;
    return count;
}

void EngineServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qWarning() << "EngineServer::incomingConnection / could not take the socket:"
                   << socket->errorString();
        delete socket;
        return;
    }
    // Requests and answers are small and paired: waiting to fill segments only adds latency.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* connection = new Connection;
    connection->id = m_nextClient++;
    connection->socket = socket;
    connection->peer
        = socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
    m_connections.insert(connection->id, connection);

    // A connection that does not log in within the limit is closed: it holds a socket and a
    // buffer and does nothing useful.
    connection->loginTimer = new QTimer(socket);
    connection->loginTimer->setSingleShot(true);
    connect(connection->loginTimer, &QTimer::timeout, this,
        [this, connection] { reject(connection, QStringLiteral("no login in time"), false); });
    connection->loginTimer->start(Wire::timing().loginTimeoutMs);

    connect(socket, &QSslSocket::readyRead, this, [this, connection] { readFrames(connection); });
    connect(socket, &QSslSocket::disconnected, this, [this, connection] { closed(connection); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, connection](QAbstractSocket::SocketError) {
        if (connection->socket->state() != QAbstractSocket::ConnectedState)
            closed(connection);
    });
    connect(socket, &QSslSocket::bytesWritten, this, [connection] {
        if (connection->closing && connection->socket->bytesToWrite() == 0)
            connection->socket->disconnectFromHost();
    });

    if (isSecure()) {
        connect(socket, &QSslSocket::encrypted, this, [this, connection] { sendHello(connection); });
        connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this, connection](const QList<QSslError>& errors) {
                qWarning() << "EngineServer::incomingConnection / TLS errors from" << connection->peer
                           << errors.size();
            });
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setProtocol(QSsl::TlsV1_2OrLater);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone); // front ends prove themselves by the login
        socket->startServerEncryption();
    } else {
        sendHello(connection);
    }
}

void EngineServer::sendHello(Connection* connection)
{
    if (connection->helloSent || connection->closing)
        return;
    connection->helloSent = true;
    connection->nonce = Wire::randomNonce();
    write(connection, Wire::helloFrame(connection->nonce, m_serverId, m_friendlyId, m_version));
    // Bytes that arrived during the TLS handshake are read now that the hello is out.
    readFrames(connection);
}

void EngineServer::readFrames(Connection* connection)
{
    if (connection->closing)
        return;
    if (!connection->helloSent) {
        // Nothing is taken before the hello: the client cannot have a valid answer yet.
        if (connection->socket->bytesAvailable() > qint64(Wire::MaxLoginFrameSize))
            reject(connection, QStringLiteral("data before the login"), false);
        return;
    }
    if (!connection->reader.append(connection->socket->readAll())) {
        reject(connection, QStringLiteral("oversized frame"), false);
        return;
    }
    QByteArray payload;
    const ClientId id = connection->id;
    while (!connection->closing && connection->reader.next(payload)) {
        handlePayload(connection, payload);
        // A service may have stopped the server while handling the message.
        if (m_connections.value(id) != connection)
            return;
    }
    if (!connection->closing && connection->reader.hasError())
        reject(connection, QStringLiteral("oversized frame"), false);
}

void EngineServer::handlePayload(Connection* connection, const QByteArray& payload)
{
    const Wire::Decoded decoded = Wire::decode(payload);
    if (!decoded.ok) {
        reject(connection, QStringLiteral("malformed frame"), false);
        return;
    }
    if (!connection->authenticated) {
        if (decoded.kind != Wire::Login) {
            reject(connection, QStringLiteral("frame before the login"), false);
            return;
        }
        const QByteArray expected = Wire::proof(QStringLiteral("client"), m_password, connection->nonce,
            decoded.nonce, m_serverId, m_certificateDigest);
        if (!Wire::equalMacs(expected, decoded.mac)) {
            reject(connection, tr("The back end refused the login: wrong password."), true);
            return;
        }
        connection->authenticated = true;
        connection->loginTimer->stop();
        connection->reader.setMaxFrameSize(Wire::MaxFrameSize);
        write(connection,
            Wire::welcomeFrame(Wire::proof(QStringLiteral("server"), m_password, connection->nonce,
                decoded.nonce, m_serverId, m_certificateDigest)));
        qDebug() << "EngineServer::handlePayload / front end" << connection->id << "logged in from"
                 << connection->peer;
        const ClientId id = connection->id;
        m_hub.addClient(id);
        emit clientAuthenticated(id);
        return;
    }
    if (decoded.kind != Wire::Message) {
        reject(connection, QStringLiteral("unexpected frame kind"), false);
        return;
    }
    m_hub.deliver(connection->id, decoded.topic, decoded.bytes, decoded.text1, decoded.text2);
}

void EngineServer::reject(Connection* connection, const QString& reason, bool tellPeer)
{
    if (connection->closing)
        return;
    qWarning() << "EngineServer::reject / closing the connection from" << connection->peer << ":" << reason;
    emit clientRejected(connection->peer, reason);
    connection->closing = true;
    connection->loginTimer->stop();
    if (tellPeer) {
        write(connection, Wire::refusedFrame(reason));
        if (connection->socket->bytesToWrite() == 0)
            connection->socket->disconnectFromHost();
        // else: bytesWritten disconnects once the refusal is out
        return;
    }
    QTimer::singleShot(0, this, [this, id = connection->id] {
        if (Connection* still = m_connections.value(id))
            still->socket->abort();
    });
}

void EngineServer::closed(Connection* connection)
{
    if (!m_connections.contains(connection->id) || m_connections.value(connection->id) != connection)
        return;
    m_connections.remove(connection->id);
    const bool wasAuthenticated = connection->authenticated;
    const ClientId id = connection->id;
    connection->loginTimer->stop();
    connection->loginTimer->disconnect(this);
    connection->socket->disconnect(this);
    connection->socket->deleteLater();
    delete connection;
    if (wasAuthenticated) {
        m_hub.removeClient(id);
        emit clientClosed(id);
    }
}

void EngineServer::write(Connection* connection, const QByteArray& frame)
{
    if (connection->socket->bytesToWrite() + frame.size() > MaxPendingWrite) {
        reject(connection, QStringLiteral("front end does not read"), false);
        return;
    }
    connection->socket->write(frame);
}

void EngineServer::send(ClientId client, const QString& topic, const QByteArray& bytes, const QString& text1,
    const QString& text2)
{
    const QByteArray frame = Wire::messageFrame(topic, bytes, text1, text2);
    if (frame.size() - 4 > int(Wire::MaxFrameSize)) {
        qWarning() << "EngineServer::send / message too large for the wire:" << topic << text2;
        return;
    }
    if (client != 0) {
        Connection* connection = m_connections.value(client);
        if (connection && connection->authenticated && !connection->closing)
            write(connection, frame);
        return;
    }
    const auto connections = m_connections;
    for (Connection* connection : connections) {
        if (connection->authenticated && !connection->closing)
            write(connection, frame);
    }
}

} // namespace Nortavex
