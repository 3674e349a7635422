#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QSslSocket;

namespace Nortavex
{

class FrameReader;

// A front end's connection to its back end. Tries the given addresses in order, logs in by
// challenge and response (the password never leaves this process), then carries the channel
// messages of the registered topics both ways. After a loss it reconnects by itself and reports
// every new connection again with connectedToServer().
//
// With secure, the stream is TLS. The back end's certificate is self-signed, so it is not
// checked against any authority: instead its digest is part of both login proofs, and a peer
// that presents another certificate (someone in the middle) cannot complete the login without
// the password.
class ZandorConnection : public QObject
{
    Q_OBJECT
public:
    ZandorConnection(const QString& appDir, const QString& frontEndId, const QString& reserved,
        const QString& furtherSettings, const QString& version, QObject* parent = nullptr);
    ~ZandorConnection() override;

    void addTopic(const QString& prefix);
    QStringList topics() const { return m_topics; }

    // Starts connecting (and keeps reconnecting after losses); false for an empty address list
    // or a port outside 1..65535.
    bool connectToServer(bool secure, const QStringList& addresses, int port, const QString& password);
    // Closes the connection and stops reconnecting.
    void disconnectFromServer();

    bool isConnected() const { return m_state == State::Connected; }
    // The address of the back end in use; empty when not connected.
    QString currentHostAddress() const;
    QString remoteFriendlyId() const { return m_remoteFriendlyId; }
    QString remoteVersion() const { return m_remoteVersion; }
    QString remoteId() const { return m_remoteId; }
    QStringList addresses() const { return m_addresses; }
    // Why the last connection was lost, as this end saw it; empty before any loss.
    QString lossReason() const { return m_lossReason; }

public slots:
    void outgoing(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);
    // From discovery: new addresses of the back end we are connected to, used on reconnection.
    void found(const QString& service, const QString& id, const QString& friendlyName, bool secure,
        qint32 port, const QStringList& addresses);

signals:
    void connectedToServer();
    void connectionLost();
    void connectionFailed(const QString& reason);
    void incoming(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);

private:
    enum class State { Idle, Connecting, LoggingIn, Connected, Waiting };

    void startRound();
    void tryAddress(int index);
    void attemptFailed(const QString& why);
    void giveUp(const QString& reason);
    void readFrames();
    // Hands on the frames read, for a few milliseconds at a time: the rest follow at the next turn
    // of the event loop, so that a burst never keeps the window from painting or from seeing
    // its connection close.
    void handleFrames();
    void handlePayload(const QByteArray& payload);
    void socketClosed();
    void dropSocket();

    QString m_frontEndId;
    QString m_version;
    QStringList m_topics;

    bool m_secure = false;
    QStringList m_addresses;
    int m_port = 0;
    QString m_password;

    State m_state = State::Idle;
    int m_addressIndex = 0;
    int m_attempt = 0; // invalidates deferred steps of an earlier attempt
    bool m_failureReported = false;
    QSslSocket* m_socket = nullptr;
    FrameReader* m_reader = nullptr;
    QByteArray m_serverNonce;
    QByteArray m_clientNonce;
    QByteArray m_certificateDigest;
    QString m_remoteId;
    QString m_remoteFriendlyId;
    QString m_remoteVersion;
    QString m_currentHost;
    QString m_lastError;
    QString m_lossReason;
    bool m_handleQueued = false;
    QTimer m_attemptTimer;
    QTimer m_reconnectTimer;
};

} // namespace Nortavex
