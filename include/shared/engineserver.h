#pragma once

#include "shared/engineservice.h"

#include <QHash>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

namespace Nortavex
{

// The back end's end of the wire: accepts front ends, runs the login of each connection,
// hands their authenticated messages to the hub and carries the hub's answers and
// notifications out. A connection that breaks the protocol (oversized or malformed frame,
// message before login, wrong password) is closed alone; the others go on.
class EngineServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit EngineServer(EngineHub& hub, QObject* parent = nullptr);
    ~EngineServer() override;

    void setPassword(const QString& password) { m_password = password; }
    // What the server tells a connecting front end about itself in the hello frame.
    void setIdentity(const QString& serverId, const QString& friendlyId, const QString& version);
    // With a certificate and key, every connection is wrapped in TLS before the login.
    void setTls(const QSslCertificate& certificate, const QSslKey& key);
    bool isSecure() const { return !m_certificate.isNull(); }
    QString serverId() const { return m_serverId; }

    // Stops listening and closes every connection.
    void stop();
    int authenticatedCount() const;

signals:
    void clientAuthenticated(Nortavex::ClientId client);
    void clientClosed(Nortavex::ClientId client);
    // A connection was closed for breaking the protocol or failing the login.
    void clientRejected(const QString& peer, const QString& reason);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private slots:
    void send(Nortavex::ClientId client, const QString& topic, const QByteArray& bytes, const QString& text1,
        const QString& text2);

private:
    struct Connection;
    void sendHello(Connection* connection);
    void readFrames(Connection* connection);
    void handlePayload(Connection* connection, const QByteArray& payload);
    void reject(Connection* connection, const QString& reason, bool tellPeer);
    void closed(Connection* connection);
    void write(Connection* connection, const QByteArray& frame);

    EngineHub& m_hub;
    QString m_password;
    QString m_serverId;
    QString m_friendlyId;
    QString m_version;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QByteArray m_certificateDigest;
    ClientId m_nextClient = 1;
    QHash<ClientId, Connection*> m_connections;
};

} // namespace Nortavex
