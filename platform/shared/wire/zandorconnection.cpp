#include "shared/zandorconnection.h"

#include "shared/framereader.h"
#include "shared/wireprotocol.h"

#include "enginelogging.h"
#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>

namespace Nortavex
{

namespace
{
    // Longest time frames are handed on in one turn of the event loop.
    constexpr qint64 FrameSliceMs = 20;
    // Bytes read ahead of what has been handed on: beyond it the rest waits in the socket, so
    // that the back end sees this front end fall behind (and thins what it sends) instead of the
    // backlog moving into this process.
    constexpr qint64 ReadAheadBytes = 8 * 1024 * 1024;
    constexpr qint64 SocketReadBuffer = 1024 * 1024;

    // Enough read ahead, and the frame at the head complete: a large frame is always read whole.
    bool holdsEnough(const FrameReader& reader)
    {
        return reader.buffered() > ReadAheadBytes && reader.headFrameSize() == reader.buffered();
    }
} // namespace

ZandorConnection::ZandorConnection(const QString& /*appDir*/, const QString& frontEndId,
    const QString& /*reserved*/, const QString& /*furtherSettings*/, const QString& version, QObject* parent)
    : QObject(parent)
    , m_frontEndId(frontEndId)
    , m_version(version)
{
    m_attemptTimer.setSingleShot(true);
    connect(&m_attemptTimer, &QTimer::timeout, this, [this] { attemptFailed(tr("no answer in time")); });
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &ZandorConnection::startRound);
}

ZandorConnection::~ZandorConnection()
{
    m_attemptTimer.stop();
    m_reconnectTimer.stop();
    dropSocket();
}

void ZandorConnection::addTopic(const QString& prefix)
{
    if (!prefix.isEmpty() && !m_topics.contains(prefix))
        m_topics.append(prefix);
}

bool ZandorConnection::connectToServer(
    bool secure, const QStringList& addresses, int port, const QString& password)
{
    QStringList usable;
    for (const QString& address : addresses) {
        if (!address.trimmed().isEmpty() && !usable.contains(address.trimmed()))
            usable.append(address.trimmed());
    }
    if (usable.isEmpty() || port <= 0 || port > 65535) {
        qCDebug(lcEngine) << "ZandorConnection::connectToServer / no address or a bad port";
        emit connectionFailed(tr("No back-end address or port to connect to."));
        return false;
    }
    disconnectFromServer();
    m_secure = secure;
    m_addresses = usable;
    m_port = port;
    m_password = password;
    m_failureReported = false;
    if (secure && !QSslSocket::supportsSsl()) {
        giveUp(tr("A secure connection is not available on this computer."));
        return false;
    }
    startRound();
    return true;
}

void ZandorConnection::disconnectFromServer()
{
    ++m_attempt;
    m_attemptTimer.stop();
    m_reconnectTimer.stop();
    dropSocket();
    m_state = State::Idle;
    m_currentHost.clear();
}

QString ZandorConnection::currentHostAddress() const
{
    return m_state == State::Connected ? m_currentHost : QString();
}

void ZandorConnection::startRound()
{
    m_lastError.clear();
    tryAddress(0);
}

void ZandorConnection::tryAddress(int index)
{
    dropSocket();
    if (index >= m_addresses.size()) {
        // Every address failed this round: say so once per outage, then try again later.
        m_state = State::Waiting;
        if (!m_failureReported) {
            m_failureReported = true;
            QString reason = tr("Could not connect to the back end at %1, port %2.")
                                 .arg(m_addresses.join(QStringLiteral(", ")))
                                 .arg(m_port);
            if (!m_lastError.isEmpty())
                reason += QLatin1Char(' ') + m_lastError;
            emit connectionFailed(reason);
        }
        m_reconnectTimer.start(Wire::timing().reconnectIntervalMs);
        return;
    }
    ++m_attempt;
    m_addressIndex = index;
    m_state = State::Connecting;
    m_serverNonce.clear();
    m_certificateDigest.clear();
    m_reader = new FrameReader(Wire::MaxLoginFrameSize);
    m_socket = new QSslSocket(this);
    QSslSocket* socket = m_socket;
    socket->setReadBufferSize(SocketReadBuffer);
    connect(socket, &QSslSocket::connected, this,
        [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    connect(socket, &QSslSocket::readyRead, this, &ZandorConnection::readFrames);
    connect(socket, &QSslSocket::disconnected, this, &ZandorConnection::socketClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (socket != m_socket)
            return;
        if (m_state == State::Connected) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                socketClosed();
            return;
        }
        attemptFailed(socket->errorString());
    });
    m_attemptTimer.start(Wire::timing().connectTimeoutMs);
    const QString host = m_addresses.at(index);
    if (m_secure) {
        connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [socket] { socket->ignoreSslErrors(); }); // the login checks the certificate instead
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        configuration.setCiphers(Wire::forwardSecretCiphers());
        socket->setSslConfiguration(configuration);
        socket->connectToHostEncrypted(host, quint16(m_port));
    } else {
        socket->connectToHost(host, quint16(m_port));
    }
}

void ZandorConnection::attemptFailed(const QString& why)
{
    if (m_state != State::Connecting && m_state != State::LoggingIn)
        return;
    qCDebug(lcEngine) << "ZandorConnection::attemptFailed /" << m_addresses.value(m_addressIndex) << ":"
                      << peerText(why);
    m_lastError = why;
    m_attemptTimer.stop();
    dropSocket();
    m_state = State::Waiting;
    const int next = m_addressIndex + 1;
    const int attempt = ++m_attempt;
    // The next address is tried from the event loop, outside the failed socket's signal.
    QTimer::singleShot(0, this, [this, next, attempt] {
        if (attempt == m_attempt && m_state == State::Waiting)
            tryAddress(next);
    });
}

void ZandorConnection::giveUp(const QString& reason)
{
    // Retrying cannot help (wrong password, a back end that cannot prove itself).
    qCDebug(lcEngine) << "ZandorConnection::giveUp /" << peerText(reason);
    m_attemptTimer.stop();
    m_reconnectTimer.stop();
    const bool wasConnected = m_state == State::Connected;
    ++m_attempt;
    dropSocket();
    m_state = State::Idle;
    m_currentHost.clear();
    if (wasConnected)
        emit connectionLost();
    emit connectionFailed(reason);
}

void ZandorConnection::readFrames()
{
    if (!m_socket || !m_reader)
        return;
    QSslSocket* socket = m_socket;
    if (m_state == State::Connected && holdsEnough(*m_reader)) {
        // handleFrames reads on once it has worked through what it holds.
        if (!m_handleQueued)
            handleFrames();
        return;
    }
    if (!m_reader->append(socket->readAll())) {
        if (m_state == State::Connected)
            socket->abort(); // a broken stream: reconnect
        else
            attemptFailed(tr("The back end sent an oversized frame."));
        return;
    }
    handleFrames();
}

void ZandorConnection::handleFrames()
{
    m_handleQueued = false;
    QSslSocket* socket = m_socket;
    QElapsedTimer slice;
    slice.start();
    QByteArray payload;
    while (socket && socket == m_socket && m_reader && m_reader->next(payload)) {
        handlePayload(payload);
        if (m_state == State::Connected && slice.elapsed() >= FrameSliceMs) {
            if (socket == m_socket && !holdsEnough(*m_reader) && socket->bytesAvailable() > 0
                && !m_reader->append(socket->readAll())) {
                socket->abort(); // a broken stream: reconnect
                return;
            }
            if (!m_handleQueued) {
                m_handleQueued = true;
                const int attempt = m_attempt;
                QTimer::singleShot(0, this, [this, attempt] {
                    if (attempt == m_attempt)
                        handleFrames();
                });
            }
            return;
        }
    }
    // Everything held is handed on: what waited in the socket meanwhile is read now.
    if (socket && socket == m_socket && m_state == State::Connected && socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, socket] {
            if (socket == m_socket)
                readFrames();
        });
}

void ZandorConnection::handlePayload(const QByteArray& payload)
{
    const Wire::Decoded decoded = Wire::decode(payload);
    if (!decoded.ok) {
        qCDebug(lcEngine) << "ZandorConnection::handlePayload / malformed frame from the back end";
        if (m_state == State::Connected)
            m_socket->abort();
        else
            attemptFailed(tr("The back end does not speak this protocol."));
        return;
    }
    switch (m_state) {
    case State::Connecting:
        if (decoded.kind != Wire::Hello) {
            attemptFailed(tr("The back end does not speak this protocol."));
            return;
        }
        m_state = State::LoggingIn;
        m_serverNonce = decoded.nonce;
        m_remoteId = decoded.id;
        m_remoteFriendlyId = decoded.friendlyId;
        m_remoteVersion = decoded.version;
        if (m_secure)
            m_certificateDigest = m_socket->peerCertificate().digest(QCryptographicHash::Sha256);
        m_clientNonce = Wire::randomNonce();
        m_socket->write(Wire::loginFrame(m_clientNonce,
            Wire::proof(QStringLiteral("client"), m_password, m_serverNonce, m_clientNonce, m_remoteId,
                m_certificateDigest),
            m_frontEndId, m_version));
        return;
    case State::LoggingIn:
        if (decoded.kind == Wire::Refused) {
            giveUp(decoded.reason.isEmpty() ? tr("The back end refused the login.") : decoded.reason);
            return;
        }
        if (decoded.kind != Wire::Welcome) {
            attemptFailed(tr("The back end does not speak this protocol."));
            return;
        }
        if (!Wire::equalMacs(decoded.mac,
                Wire::proof(QStringLiteral("server"), m_password, m_serverNonce, m_clientNonce, m_remoteId,
                    m_certificateDigest))) {
            giveUp(tr("The back end could not prove that it knows the password."));
            return;
        }
        m_attemptTimer.stop();
        m_reader->setMaxFrameSize(Wire::MaxFrameSize);
        m_state = State::Connected;
        m_failureReported = false;
        m_currentHost = m_socket->peerAddress().toString();
        if (m_currentHost.isEmpty())
            m_currentHost = m_addresses.value(m_addressIndex);
        // The address that worked goes first for the next reconnection.
        m_addresses.move(m_addressIndex, 0);
        emit connectedToServer();
        return;
    case State::Connected:
        if (decoded.kind != Wire::Message) {
            qCDebug(lcEngine) << "ZandorConnection::handlePayload / unexpected frame kind" << decoded.kind;
            m_socket->abort();
            return;
        }
        emit incoming(decoded.topic, decoded.bytes, decoded.text1, decoded.text2);
        return;
    default:
        return;
    }
}

void ZandorConnection::socketClosed()
{
    if (m_state == State::Connected) {
        m_lossReason = m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError
            ? m_socket->errorString()
            : tr("The back end closed the connection.");
        qCDebug(lcEngine) << "ZandorConnection::socketClosed / lost the back end:" << m_lossReason;
        // What arrived before the close is still handed on.
        QByteArray payload;
        QSslSocket* socket = m_socket;
        while (socket && socket == m_socket && m_reader && m_reader->next(payload))
            handlePayload(payload);
        if (m_state != State::Connected)
            return;
        dropSocket();
        m_state = State::Waiting;
        m_currentHost.clear();
        m_failureReported = true; // the loss is the report; a failing reconnection says nothing more
        emit connectionLost();
        m_reconnectTimer.start(Wire::timing().reconnectIntervalMs);
        return;
    }
    attemptFailed(tr("The back end closed the connection."));
}

void ZandorConnection::dropSocket()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    delete m_reader;
    m_reader = nullptr;
}

void ZandorConnection::outgoing(
    const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2)
{
    if (m_state != State::Connected || !m_socket) {
        qCDebug(lcEngine) << "ZandorConnection::outgoing / not connected, dropped" << topic << text2;
        return;
    }
    bool known = false;
    for (const QString& prefix : qAsConst(m_topics))
        known = known || topic.startsWith(prefix);
    if (!known) {
        qCDebug(lcEngine) << "ZandorConnection::outgoing / topic not registered, dropped" << topic;
        return;
    }
    const QByteArray frame = Wire::messageFrame(topic, bytes, text1, text2);
    if (frame.size() - 4 > int(Wire::MaxFrameSize)) {
        qCDebug(lcEngine) << "ZandorConnection::outgoing / message too large, dropped" << topic << text2;
        return;
    }
    m_socket->write(frame);
}

void ZandorConnection::found(const QString& /*service*/, const QString& id, const QString& /*friendlyName*/,
    bool secure, qint32 port, const QStringList& addresses)
{
    // Discovery datagrams are not authenticated: only addresses of the back end we are logged in
    // to (same id, port and security) are taken, and only as places to look on reconnection,
    // where the login proves the back end again.
    if (m_remoteId.isEmpty() || id != m_remoteId || port != m_port || secure != m_secure)
        return;
    QStringList merged = m_addresses;
    for (const QString& address : addresses) {
        if (!address.isEmpty() && !merged.contains(address))
            merged.append(address);
    }
    m_addresses = merged;
}

} // namespace Nortavex
