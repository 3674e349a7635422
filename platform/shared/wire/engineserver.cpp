#include "shared/engineserver.h"

#include "shared/framereader.h"
#include "shared/messagecodec.h"
#include "shared/wireprotocol.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QSignalBlocker>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QVarLengthArray>
#include <QtEndian>

#include "enginelogging.h"
#include "recordwriter.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <tuple>
#include <unistd.h>

namespace Nortavex
{

namespace
{
    // Qt buffers what the kernel hands it until we read: kept small, so that the frame reader's
    // budget is what bounds a connection's incoming memory.
    constexpr qint64 SocketReadBuffer = 1024 * 1024;
    // Refused logins older than this are forgotten.
    constexpr qint64 FailureMemoryMs = 10 * 60 * 1000;
    constexpr int MaxRememberedAddresses = 4096;
    const QString NetworkKey = QStringLiteral("network ");
    // Frames of one turn gather in a batch up to this size; a larger frame is a batch of its own.
    constexpr qint64 BatchBytes = 1024 * 1024;
    constexpr int BatchReserve = 256 * 1024; // what a few turns of a stream of events make
    // What is handed to a socket's own buffer at a time when the kernel takes no more (or the
    // connection is encrypted): the rest stays in the shared batches.
    constexpr qint64 SocketFeed = 256 * 1024;
    constexpr int MaxWriteParts = 64;
    // A few turns of the loop are gathered into one write while they make little: a stream of
    // events costs a write per front end every few turns, and a lone message waits only for those
    // turns (microseconds when the loop is idle).
    constexpr int GatherTurns = 3;
    constexpr qint64 GatherBytes = 128 * 1024;
    const QEvent::Type FlushEvent = QEvent::Type(QEvent::registerEventType());

    QHostAddress plainAddress(const QHostAddress& address)
    {
        bool isIpv4 = false;
        const quint32 ipv4 = address.toIPv4Address(&isIpv4);
        return isIpv4 ? QHostAddress(ipv4) : address;
    }

    // One end of an accepted socket, before any object is made for it.
    bool endpoint(int fd, bool peer, QHostAddress& address, quint16& port)
    {
        sockaddr_storage storage {};
        socklen_t length = sizeof storage;
        auto* raw = reinterpret_cast<sockaddr*>(&storage);
        if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0)
            return false;
        if (storage.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in*>(raw)->sin_port);
        else if (storage.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6*>(raw)->sin6_port);
        else
            return false;
        address = QHostAddress(raw);
        return true;
    }

    // One address of the kernel's socket table ("0100007F" or 32 hex digits of an IPv6 address),
    // each 32-bit word printed in this machine's byte order.
    bool parseTableAddress(const QByteArray& hex, Q_IPV6ADDR& out, bool& isIpv4)
    {
        if (hex.size() != 8 && hex.size() != 32)
            return false;
        isIpv4 = hex.size() == 8;
        memset(&out, 0, sizeof out);
        for (int word = 0; word < hex.size() / 8; ++word) {
            bool ok = false;
            const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
            if (!ok)
                return false;
            memcpy(out.c + word * 4, &value, 4);
        }
        return true;
    }

    QHostAddress tableAddress(const QByteArray& hex)
    {
        Q_IPV6ADDR raw;
        bool isIpv4 = false;
        if (!parseTableAddress(hex, raw, isIpv4))
            return QHostAddress();
        if (isIpv4)
            return QHostAddress(qFromBigEndian<quint32>(raw.c));
        return QHostAddress(raw);
    }

    // Asks the kernel for the one TCP socket with this address pair (a socket-diagnostics query
    // over netlink): quick however many sockets the machine has. -1 when it cannot answer.
    qint64 ownerByDiagnostics(
        const QHostAddress& local, quint16 localPort, const QHostAddress& remote, quint16 remotePort)
    {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } query;
        memset(&query, 0, sizeof query);
        query.header.nlmsg_len = sizeof query;
        query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        query.header.nlmsg_flags = NLM_F_REQUEST;
        query.request.sdiag_protocol = IPPROTO_TCP;
        query.request.idiag_states = ~0u;
        query.request.id.idiag_sport = htons(localPort);
        query.request.id.idiag_dport = htons(remotePort);
        query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        bool localIs4 = false, remoteIs4 = false;
        const quint32 local4 = local.toIPv4Address(&localIs4);
        const quint32 remote4 = remote.toIPv4Address(&remoteIs4);
        if (localIs4 && remoteIs4) {
            // Also finds an IPv6 socket talking IPv4 through mapped addresses.
            query.request.sdiag_family = AF_INET;
            query.request.id.idiag_src[0] = htonl(local4);
            query.request.id.idiag_dst[0] = htonl(remote4);
        } else {
            query.request.sdiag_family = AF_INET6;
            const Q_IPV6ADDR local6 = local.toIPv6Address();
            const Q_IPV6ADDR remote6 = remote.toIPv6Address();
            memcpy(query.request.id.idiag_src, local6.c, 16);
            memcpy(query.request.id.idiag_dst, remote6.c, 16);
        }
        const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd < 0)
            return -1;
        // The kernel answers at once; never wait long for it.
        timeval limit { 1, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        qint64 owner = -1;
        if (::send(fd, &query, sizeof query, 0) == qint64(sizeof query)) {
            alignas(nlmsghdr) char answer[8192];
            const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
            if (got > 0) {
                int left = int(got);
                for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, left);
                     header = NLMSG_NEXT(header, left)) {
                    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
                        || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                        break;
                    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                    if (ntohs(message->id.idiag_sport) == localPort
                        && ntohs(message->id.idiag_dport) == remotePort) {
                        owner = qint64(message->idiag_uid);
                        break;
                    }
                }
            }
        }
        ::close(fd);
        return owner;
    }

    QString sizeText(qint64 bytes)
    {
        return bytes >= 1024 * 1024 ? QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024))
                                    : QStringLiteral("%1 KiB").arg(bytes / 1024);
    }

    bool sameAddress(const QHostAddress& a, const QHostAddress& b)
    {
        bool aIs4 = false, bIs4 = false;
        const quint32 a4 = a.toIPv4Address(&aIs4);
        const quint32 b4 = b.toIPv4Address(&bIs4);
        if (aIs4 && bIs4)
            return a4 == b4;
        return a == b;
    }
} // namespace

// Frames encoded once for every connection that gets them, and where in them each row of the
// Log ends.
struct EngineServer::Batch {
    QByteArray bytes;
    std::vector<qint64> rowEnds;
};

struct EngineServer::Connection {
    ClientId id = 0;
    QSslSocket* socket = nullptr;
    QTimer* loginTimer = nullptr;
    QTimer* holdTimer = nullptr; // a login attempt waiting for its source's delay
    QTimer* stallTimer = nullptr; // runs while more than the backlog limit is unsent
    QTimer* overflowTimer = nullptr; // runs while over the ceiling through others' broadcasts
    QTimer* frameTimer = nullptr; // runs while a frame is unfinished, until its deadline
    qint64 frameStartMs = -1; // on the server's clock: the first byte of the unfinished frame
    quint64 framesTaken = 0; // complete frames read, to tell a new unfinished frame from the last
    quint64 frameNumber = 0; // framesTaken when the unfinished frame began
    qint64 pausedAtMs = -1; // on the server's clock: since when it is held back
    qint64 frameCheckAtMs = -1; // on the server's clock: when the frame timer is due
    FrameReader reader { Wire::MaxLoginFrameSize };
    QByteArray nonce;
    QString peer;
    QString source;
    QString network; // empty on this computer
    bool known = false; // its place logged in before
    qint64 peerUser = -1; // owner of a loopback peer's socket
    Wire::Decoded login; // the attempt being held
    bool loginHeld = false;
    bool helloSent = false;
    bool authenticated = false;
    bool closing = false;
    qint64 charged = 0; // its unsent bytes as counted in the total
    // Its messages wait until these readers have no more than so much unsent.
    bool paused = false;
    QHash<ClientId, qint64> waitingFor;
    QString frontEndId; // as its login gave it
    QString closeReason; // why the back end closed it
    // Bytes queued for it and bytes sent, and where in that stream each row of the Log handed
    // to the socket's own buffer but not sent yet ends.
    qint64 queuedBytes = 0;
    qint64 sentBytes = 0;
    std::deque<qint64> rowEnds;
    qint64 skippedRows = 0; // rows left out while it was behind, not told yet
    // What waits for it: ranges of shared batches, in order, not yet given to the socket.
    struct Range {
        std::shared_ptr<Batch> batch;
        qint64 begin = 0;
        qint64 end = 0;
    };
    std::deque<Range> pending;
    qint64 pendingBytes = 0;
    qint64 handedBytes = 0; // of the stream, given to the socket or the kernel
    // What the socket's own buffer holds, as it last said (asked again whenever it can change).
    qint64 socketBuffered = 0;
    quint64 droppedRows = 0; // rows that waited for it when its queue was dropped
    // Unencrypted: the kernel is written directly, the socket's buffer only used when it is full.
    bool plain = false;
    bool pumping = false;
    bool writeFailed = false;
    bool aborted = false; // its socket was aborted: nothing it held is waiting any more
};

inline qint64 EngineServer::unsent(const Connection* connection) const
{
    return connection->pendingBytes + connection->socketBuffered;
}

inline void EngineServer::account(Connection* connection)
{
    const qint64 now = connection->aborted ? 0 : unsent(connection);
    m_unsent += now - connection->charged;
    connection->charged = now;
}

EngineServer::EngineServer(EngineHub& hub, QObject* parent)
    : QTcpServer(parent)
    , m_hub(hub)
{
    connect(&m_hub, &EngineHub::send, this, &EngineServer::send);
    m_hub.setUnsentQuery([this](ClientId client) {
        const Connection* connection = m_connections.value(client);
        return connection ? unsent(connection) : 0;
    });
    m_clock.start();
}

EngineServer::~EngineServer()
{
    m_hub.setUnsentQuery(nullptr);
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
        for (QTimer* timer : { connection->holdTimer, connection->stallTimer, connection->overflowTimer,
                 connection->frameTimer }) {
            if (timer) {
                timer->stop();
                timer->disconnect(this);
            }
        }
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket->deleteLater(); // owns the login timer
        delete connection;
    }
    m_unsent = 0;
    m_batch.reset();
    m_receivers.clear();
    m_receiversDirty = true;
}

int EngineServer::loggingInCount() const
{
    int count = 0;
    for (const Connection* connection : m_connections)
        count += !connection->authenticated && !connection->closing ? 1 : 0;
    return count;
}

int EngineServer::loggingInCount(const QString& source) const
{
    int count = 0;
    for (const Connection* connection : m_connections)
        count += !connection->authenticated && !connection->closing && connection->source == source ? 1 : 0;
    return count;
}

int EngineServer::loggingInCountOfNetwork(const QString& network) const
{
    int count = 0;
    for (const Connection* connection : m_connections)
        count += !connection->authenticated && !connection->closing && connection->network == network ? 1 : 0;
    return count;
}

int EngineServer::loggingInCountOfStrangers() const
{
    int count = 0;
    for (const Connection* connection : m_connections)
        count += !connection->authenticated && !connection->closing && !connection->known ? 1 : 0;
    return count;
}

bool EngineServer::makeRoomFor(bool strangersOnly)
{
    // The place with the most connections waiting gives up its oldest: one busy place cannot
    // keep everyone else out by holding every slot and reconnecting as it is closed. Places
    // that never logged in give way before those that did.
    for (const bool strangers : { true, false }) {
        if (!strangers && strangersOnly)
            break;
        QHash<QString, int> counts;
        QHash<QString, Connection*> oldest;
        for (Connection* connection : qAsConst(m_connections)) {
            if (connection->authenticated || connection->closing || (strangers && connection->known))
                continue;
            ++counts[connection->source];
            Connection*& first = oldest[connection->source];
            if (!first || connection->id < first->id)
                first = connection;
        }
        Connection* victim = nullptr;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            Connection* candidate = oldest.value(it.key());
            if (it.value() > most || (it.value() == most && candidate->id < victim->id)) {
                most = it.value();
                victim = candidate;
            }
        }
        if (!victim)
            continue;
        reject(victim,
            QStringLiteral("closed for a newer connection: too many connections waiting for their login"),
            false, QStringLiteral("evicted"));
        return true;
    }
    return false;
}

bool EngineServer::onThisComputer(const QHostAddress& address) const
{
    return plainAddress(address).isLoopback();
}

QString EngineServer::sourceOf(const QHostAddress& address, qint64 user) const
{
    // Where a connection comes from, for its budgets and its refused logins. On this computer
    // that is the account owning the peer's socket: every loopback address is open to every
    // local user (one could pick a new address per guess), while another account's guesses must
    // not slow this one's logins. The address otherwise.
    if (onThisComputer(address))
        return user >= 0 ? QStringLiteral("user %1").arg(user) : QStringLiteral("loopback");
    return plainAddress(address).toString();
}

QString EngineServer::networkOf(const QHostAddress& address) const
{
    // One network hands its computers many addresses (an IPv6 network billions): guesses and
    // waiting connections are bounded for the network as well as for each address.
    if (onThisComputer(address))
        return QString();
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4 & 0xffffff00u).toString() + QStringLiteral("/24");
    Q_IPV6ADDR bytes = address.toIPv6Address();
    memset(bytes.c + 8, 0, 8);
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

qint64 EngineServer::incomingBytes() const
{
    qint64 total = 0;
    for (const Connection* connection : m_connections) {
        if (!connection->closing)
            total += connection->reader.buffered();
    }
    return total;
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
    const int fd = int(socketDescriptor);
    QHostAddress peerAddress, localAddress;
    quint16 peerPort = 0, localPort = 0;
    if (!endpoint(fd, true, peerAddress, peerPort) || !endpoint(fd, false, localAddress, localPort)) {
        ::close(fd);
        return;
    }
    // The peer's end of the connection: its local side is our remote one.
    const qint64 peerUser
        = onThisComputer(peerAddress) ? socketOwner(peerAddress, peerPort, localAddress, localPort) : -1;
    const QString source = sourceOf(peerAddress, peerUser);
    const QString network = networkOf(peerAddress);
    // This user's own programs on this computer count as a known place: strangers pushing out
    // the oldest waiting connections must never push out the owner's window.
    const bool known = m_known.contains(source) || (peerUser >= 0 && peerUser == qint64(::geteuid()));
    const QString peer = peerAddress.toString() + QLatin1Char(':') + QString::number(peerPort);
    // Refused before anything is allocated for it; the peer may try again later.
    if (loggingInCount(source) >= m_limits.maxLoggingInPerSource) {
        reportThrottled(QStringLiteral("source cap"), peer,
            QStringLiteral("too many connections from one place waiting for their login"));
        ::close(fd);
        return;
    }
    if (!network.isEmpty() && loggingInCountOfNetwork(network) >= m_limits.maxLoggingInPerNetwork) {
        reportThrottled(QStringLiteral("network cap"), peer,
            QStringLiteral("too many connections from one network waiting for their login"));
        ::close(fd);
        return;
    }
    // A share of the slots is kept for places that logged in before: strangers reconnecting from
    // many addresses cannot keep the owner's front ends out.
    const int kept = m_limits.knownShareDivisor > 0 ? m_limits.maxLoggingIn / m_limits.knownShareDivisor : 0;
    if (!known && loggingInCountOfStrangers() >= qMax(1, m_limits.maxLoggingIn - kept)
        && !makeRoomFor(true)) {
        reportThrottled(QStringLiteral("stranger cap"), peer,
            QStringLiteral("too many connections from new places waiting for their login"));
        ::close(fd);
        return;
    }
    if (loggingInCount() >= m_limits.maxLoggingIn && !makeRoomFor(!known)) {
        reportThrottled(
            QStringLiteral("cap"), peer, QStringLiteral("too many connections waiting for their login"));
        ::close(fd);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qCWarning(lcEngine) << "EngineServer::incomingConnection / could not take the socket:"
                            << socket->errorString();
        delete socket;
        return;
    }
    socket->setReadBufferSize(SocketReadBuffer);
    // Requests and answers are small and paired: waiting to fill segments only adds latency.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* connection = new Connection;
    connection->id = m_nextClient++;
    connection->socket = socket;
    connection->plain = !isSecure();
    connection->peer = peer;
    connection->source = source;
    connection->network = network;
    connection->known = known;
    connection->peerUser = peerUser;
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
    connect(socket, &QSslSocket::bytesWritten, this, [this, connection](qint64 bytes) {
        connection->socketBuffered = connection->socket->bytesToWrite();
        sent(connection, bytes);
        const qint64 more = pump(connection);
        if (more > 0)
            sent(connection, more);
        account(connection);
        drained(connection);
    });

    if (isSecure()) {
        connect(socket, &QSslSocket::encrypted, this, [this, connection] { sendHello(connection); });
        connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this, connection](const QList<QSslError>& errors) {
                qCWarning(lcEngine) << "EngineServer::incomingConnection / TLS errors from"
                                    << connection->peer << errors.size();
            });
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.setLocalCertificate(m_certificate);
        configuration.setPrivateKey(m_key);
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        // A recorded session must stay unreadable even if the key leaks later.
        configuration.setCiphers(Wire::forwardSecretCiphers());
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // front ends prove themselves by the login
        socket->setSslConfiguration(configuration);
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
    // A held-back front end's bytes wait in the kernel: it is slowed, not read.
    if (connection->closing || connection->paused)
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
    while (!connection->closing && !connection->paused && connection->reader.next(payload)) {
        ++connection->framesTaken;
        handlePayload(connection, payload);
        // A service may have stopped the server while handling the message.
        if (m_connections.value(id) != connection)
            return;
    }
    if (!connection->closing && connection->reader.hasError()) {
        reject(connection, QStringLiteral("oversized frame"), false);
        return;
    }
    if (!connection->closing)
        enforceIncomingBudget(connection);
    if (!connection->closing)
        watchFramePace(connection);
}

qint64 EngineServer::frameDeadline(const Connection* connection) const
{
    const qint64 rate = qMax<qint64>(1, m_limits.minFrameBytesPerSecond);
    return connection->frameStartMs + qMax(0, m_limits.frameGraceMs)
        + connection->reader.headFrameSize() * 1000 / rate;
}

void EngineServer::watchFramePace(Connection* connection)
{
    // Bytes of a frame that never completes hold the connection's slot (and its share of the
    // incoming budget) for as long as the peer likes: a frame must keep a reasonable pace.
    if (connection->reader.buffered() == 0) {
        connection->frameStartMs = -1;
        if (connection->frameTimer)
            connection->frameTimer->stop();
        return;
    }
    const qint64 now = m_clock.elapsed();
    if (connection->frameStartMs < 0 || connection->frameNumber != connection->framesTaken) {
        connection->frameStartMs = now;
        connection->frameNumber = connection->framesTaken;
    }
    if (connection->paused) {
        if (connection->frameTimer)
            connection->frameTimer->stop();
        return;
    }
    if (!connection->frameTimer) {
        connection->frameTimer = new QTimer(connection->socket);
        connection->frameTimer->setSingleShot(true);
        connect(connection->frameTimer, &QTimer::timeout, this, [this, id = connection->id] {
            Connection* still = m_connections.value(id);
            if (!still || still->closing || still->paused || still->frameStartMs < 0)
                return;
            const qint64 now = m_clock.elapsed();
            // Due long ago: this thread was busy (a long script), and what the peer sent meanwhile
            // waits to be read. It is read first.
            if (now - still->frameCheckAtMs > 500) {
                still->frameCheckAtMs = now + 1000;
                still->frameTimer->start(1000);
                return;
            }
            const qint64 late = now - frameDeadline(still);
            if (late < 0) {
                still->frameCheckAtMs = now - late;
                still->frameTimer->start(int(qMin<qint64>(-late, 24 * 3600 * 1000)));
                return;
            }
            reject(still,
                QStringLiteral("frame does not arrive at a reasonable pace: %1 of %2 received in %3 s")
                    .arg(sizeText(still->reader.buffered()), sizeText(still->reader.headFrameSize()))
                    .arg((m_clock.elapsed() - still->frameStartMs) / 1000),
                false);
        });
    }
    // Moved with each read: the frame's size becomes known once its length has arrived.
    const qint64 wait = qBound<qint64>(0, frameDeadline(connection) - now, 24 * 3600 * 1000);
    connection->frameCheckAtMs = now + wait;
    connection->frameTimer->start(int(wait));
}

bool EngineServer::makeRoomForOwner()
{
    // The front end whose unfinished frame is furthest behind its pace: what it received is less
    // than the pace asks for the time its frame took, by the most.
    const qint64 now = m_clock.elapsed();
    const qint64 rate = qMax<qint64>(1, m_limits.minFrameBytesPerSecond);
    Connection* victim = nullptr;
    qint64 worst = 0;
    for (Connection* other : qAsConst(m_connections)) {
        if (!other->authenticated || other->closing || other->frameStartMs < 0)
            continue;
        const qint64 elapsed = now - other->frameStartMs - (other->paused ? now - other->pausedAtMs : 0);
        const qint64 behind = elapsed * rate / 1000 - other->reader.buffered();
        if (behind > worst) {
            worst = behind;
            victim = other;
        }
    }
    if (!victim)
        return false;
    reject(victim,
        QStringLiteral("closed for the owner's front end: its frame does not arrive at a reasonable pace"),
        false);
    return true;
}

void EngineServer::enforceIncomingBudget(Connection* connection)
{
    // What is left is one unfinished frame. Only the bytes that really arrived count: a peer
    // that merely announces large frames holds nothing, and must not crowd out one that sends.
    if (connection->reader.buffered() > m_limits.incomingShare) {
        reject(connection, QStringLiteral("frame over its share of the incoming memory budget"), false);
        return;
    }
    qint64 total = incomingBytes();
    // Over the budget every connection shares, the one holding the most goes, whoever read last.
    while (total > m_limits.incomingBudget) {
        Connection* largest = nullptr;
        for (Connection* other : qAsConst(m_connections)) {
            if (!other->closing && (!largest || other->reader.buffered() > largest->reader.buffered()))
                largest = other;
        }
        if (!largest)
            break;
        total -= largest->reader.buffered();
        reject(largest, QStringLiteral("frame over the incoming memory budget"), false);
    }
}

void EngineServer::handlePayload(Connection* connection, const QByteArray& payload)
{
    const Wire::Decoded decoded = Wire::decode(payload);
    if (!decoded.ok) {
        reject(connection, QStringLiteral("malformed frame"), false);
        return;
    }
    if (!connection->authenticated) {
        if (decoded.kind != Wire::Login || connection->loginHeld) {
            reject(connection, QStringLiteral("frame before the login"), false);
            return;
        }
        connection->login = decoded;
        verifyLogin(connection);
        return;
    }
    if (decoded.kind != Wire::Message) {
        reject(connection, QStringLiteral("unexpected frame kind"), false);
        return;
    }
    // Whatever the message makes the engine send at once is charged to this front end.
    const ClientId previous = m_cause;
    m_cause = connection->id;
    m_hub.deliver(connection->id, decoded.topic, decoded.bytes, decoded.text1, decoded.text2);
    m_cause = previous;
}

int EngineServer::loginDelayMs(const QHostAddress& address, qint64 user) const
{
    const QString source = sourceOf(address, user >= 0 ? user : qint64(::geteuid()));
    return int(qMax<qint64>(0, waitFor(source, networkOf(address), m_known.contains(source))));
}

qint64 EngineServer::waitFor(const QString& source, const QString& network, bool known) const
{
    const qint64 now = m_clock.elapsed();
    qint64 until = 0;
    const auto own = m_failures.constFind(source);
    if (own != m_failures.constEnd())
        until = own->nextAttemptMs;
    if (!network.isEmpty()) {
        const auto shared = m_failures.constFind(NetworkKey + network);
        if (shared != m_failures.constEnd())
            until = qMax(until, shared->nextAttemptMs);
        if (!known)
            until = qMax(until, m_networkNextAttemptMs);
    }
    return until - now;
}

EngineServer::LoginFailures& EngineServer::failureRecord(const QString& key, qint64 now)
{
    const auto found = m_failures.find(key);
    if (found != m_failures.end())
        return *found;
    const int most = qMax(1, m_limits.maxRememberedFailures);
    if (m_failures.size() >= most) {
        for (auto it = m_failures.begin(); it != m_failures.end();) {
            if (now - it->nextAttemptMs > FailureMemoryMs)
                it = m_failures.erase(it);
            else
                ++it;
        }
    }
    // Never cleared wholesale, which would give every guesser a fresh start: the least telling
    // record goes, one carrying no delay before one that does, then the fewest refusals, then
    // the oldest.
    while (m_failures.size() >= most) {
        auto victim = m_failures.end();
        auto rank = [now](const LoginFailures& f) {
            return std::make_tuple(f.nextAttemptMs > now, f.count, f.lastFailureMs);
        };
        for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
            if (victim == m_failures.end() || rank(*it) < rank(*victim))
                victim = it;
        }
        m_failures.erase(victim);
    }
    return m_failures[key];
}

void EngineServer::verifyLogin(Connection* connection)
{
    if (connection->closing)
        return;
    // After refused logins from this source or its network, each attempt waits its turn:
    // guesses from one place cannot come faster than the growing delay, however many
    // connections or addresses carry them, nor from all other computers together faster than
    // their shared pace.
    const qint64 wait = waitFor(connection->source, connection->network, connection->known);
    if (wait > 0) {
        connection->loginHeld = true;
        if (!connection->holdTimer) {
            connection->holdTimer = new QTimer(connection->socket);
            connection->holdTimer->setSingleShot(true);
            connect(connection->holdTimer, &QTimer::timeout, this, [this, id = connection->id] {
                if (Connection* still = m_connections.value(id))
                    verifyLogin(still);
            });
        }
        connection->holdTimer->start(int(qMin<qint64>(wait, 60000)));
        return;
    }
    connection->loginHeld = false;
    const Wire::Decoded decoded = connection->login;
    const QByteArray expected = Wire::proof(QStringLiteral("client"), m_password, connection->nonce,
        decoded.nonce, m_serverId, m_certificateDigest);
    if (!Wire::equalMacs(expected, decoded.mac)) {
        loginFailed(connection, QStringLiteral("wrong password"));
        return;
    }
    if ((m_sameUserOnly || m_password.isEmpty()) && !peerIsSameUser(connection)) {
        // The shipped password is no secret, nor is an empty one: it proves nothing about who
        // is asking.
        loginFailed(connection,
            QStringLiteral("the shipped password is accepted only from this user's own programs"));
        return;
    }
    if (authenticatedCount() >= m_limits.maxClients) {
        // The owner's own window always finds a slot: first in a few kept for it, then in place of
        // a front end that holds its slot with a frame it does not finish.
        const bool owner = peerIsSameUser(connection);
        const bool reserved
            = owner && authenticatedCount() < m_limits.maxClients + qMax(0, m_limits.ownerReserve);
        if (!reserved && !(owner && makeRoomForOwner())) {
            reject(connection, tr("The back end has too many front ends connected."), true);
            return;
        }
    }
    m_failures.remove(connection->source);
    if (!m_known.contains(connection->source) && m_known.size() >= MaxRememberedAddresses) {
        auto oldest = m_known.begin();
        for (auto it = m_known.begin(); it != m_known.end(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        m_known.erase(oldest);
    }
    m_known.insert(connection->source, m_clock.elapsed());
    connection->authenticated = true;
    m_receiversDirty = true;
    connection->frontEndId = decoded.id;
    connection->login = Wire::Decoded();
    connection->loginTimer->stop();
    connection->reader.setMaxFrameSize(Wire::MaxFrameSize);
    write(connection,
        Wire::welcomeFrame(Wire::proof(QStringLiteral("server"), m_password, connection->nonce, decoded.nonce,
            m_serverId, m_certificateDigest)));
    if (connection->closing)
        return;
    qCDebug(lcEngine) << "EngineServer::handlePayload / front end" << connection->id << "logged in from"
                      << connection->peer;
    const ClientId id = connection->id;
    m_hub.addClient(id);
    if (m_connections.value(id) != connection || connection->closing)
        return;
    tellWhatWasMissed(connection);
    emit clientAuthenticated(id);
}

void EngineServer::loginFailed(Connection* connection, const QString& why)
{
    const qint64 now = m_clock.elapsed();
    const Wire::Timing timing = Wire::timing();
    auto count = [&](LoginFailures& failures) {
        if (failures.count > 0 && now - failures.nextAttemptMs > FailureMemoryMs)
            failures = LoginFailures();
        ++failures.count;
        failures.lastFailureMs = now;
        const qint64 delay = qMin<qint64>(
            timing.loginDelayMaxMs, qint64(timing.loginDelayStepMs) << qMin(failures.count - 1, 20));
        failures.nextAttemptMs = now + delay;
    };
    if (!connection->network.isEmpty()) {
        count(failureRecord(NetworkKey + connection->network, now));
        if (!connection->known)
            m_networkNextAttemptMs
                = qMax(m_networkNextAttemptMs, now) + 1000 / qMax(1, m_limits.maxRefusedLoginsPerSecond);
    }
    LoginFailures& failures = failureRecord(connection->source, now);
    count(failures);
    // Every refusal reads the same to the peer: which check failed is nothing it needs to know.
    connection->closing = true;
    connection->loginTimer->stop();
    const QString peer = connection->peer;
    queueLast(connection, Wire::refusedFrame(tr("The back end refused the login: wrong password.")));
    if (unsent(connection) == 0)
        connection->socket->disconnectFromHost();
    // One line a second per address, however fast the guesses come.
    ++failures.unreported;
    if (now - failures.lastReportMs >= 1000) {
        const QString reason = failures.unreported > 1
            ? QStringLiteral("%1 (%2 refused logins from this address since the last report)")
                  .arg(why)
                  .arg(failures.unreported)
            : why;
        failures.lastReportMs = now;
        failures.unreported = 0;
        qCWarning(lcEngine) << "EngineServer::reject / closing the connection from" << peer << ":" << reason;
        emit clientRejected(peer, reason);
    }
}

void EngineServer::reportThrottled(const QString& key, const QString& peer, const QString& reason)
{
    const qint64 now = m_clock.elapsed();
    auto it = m_lastReport.find(key);
    if (it != m_lastReport.end() && now - it.value() < 1000)
        return;
    if (m_lastReport.size() > MaxRememberedAddresses)
        m_lastReport.clear();
    m_lastReport.insert(key, now);
    qCWarning(lcEngine) << "EngineServer::reject / closing the connection from" << peer << ":" << reason;
    emit clientRejected(peer, reason);
}

bool EngineServer::peerIsSameUser(const Connection* connection) const
{
    // Asked of the kernel when the connection came in, for loopback peers only.
    return connection->peerUser >= 0 && connection->peerUser == qint64(::geteuid());
}

qint64 EngineServer::socketOwner(
    const QHostAddress& local, quint16 localPort, const QHostAddress& remote, quint16 remotePort)
{
    const qint64 owner = ownerByDiagnostics(local, localPort, remote, remotePort);
    if (owner >= 0)
        return owner;
    return socketOwnerFromTables(local, localPort, remote, remotePort);
}

qint64 EngineServer::socketOwnerFromTables(
    const QHostAddress& local, quint16 localPort, const QHostAddress& remote, quint16 remotePort)
{
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 8)
                continue;
            const QList<QByteArray> here = fields.at(1).split(':');
            const QList<QByteArray> there = fields.at(2).split(':');
            if (here.size() != 2 || there.size() != 2)
                continue;
            bool ok = false;
            if (here.at(1).toUInt(&ok, 16) != localPort || !ok)
                continue;
            if (there.at(1).toUInt(&ok, 16) != remotePort || !ok)
                continue;
            if (!sameAddress(tableAddress(here.at(0)), local)
                || !sameAddress(tableAddress(there.at(0)), remote))
                continue;
            const qint64 uid = fields.at(7).toLongLong(&ok);
            if (ok)
                return uid;
        }
    }
    return -1;
}

void EngineServer::reject(
    Connection* connection, const QString& reason, bool tellPeer, const QString& throttle)
{
    if (connection->closing)
        return;
    // Closing first: whatever the report below sends out must not reach this connection again.
    connection->closing = true;
    connection->closeReason = reason;
    connection->loginTimer->stop();
    if (connection->holdTimer)
        connection->holdTimer->stop();
    if (connection->stallTimer)
        connection->stallTimer->stop();
    // Its unfinished frame no longer needs keeping.
    connection->reader = FrameReader(Wire::MaxLoginFrameSize);
    const QString peer = connection->peer;
    m_receiversDirty = true;
    if (tellPeer) {
        queueLast(connection, Wire::refusedFrame(reason));
        if (unsent(connection) == 0)
            connection->socket->disconnectFromHost();
        // else: bytesWritten disconnects once the refusal is out
    } else {
        QTimer::singleShot(0, this, [this, id = connection->id] {
            if (Connection* still = m_connections.value(id))
                still->socket->abort();
            // A socket aborted earlier (its buffers given back at once) reports nothing more.
            if (Connection* still = m_connections.value(id))
                closed(still);
        });
    }
    resumeHeldBack();
    if (!throttle.isEmpty()) {
        reportThrottled(throttle, peer, reason);
        return;
    }
    qCWarning(lcEngine) << "EngineServer::reject / closing the connection from" << peer << ":" << reason;
    emit clientRejected(peer, reason);
}

void EngineServer::closed(Connection* connection)
{
    if (!m_connections.contains(connection->id) || m_connections.value(connection->id) != connection)
        return;
    m_connections.remove(connection->id);
    m_receiversDirty = true;
    const bool wasAuthenticated = connection->authenticated;
    const ClientId id = connection->id;
    connection->loginTimer->stop();
    connection->loginTimer->disconnect(this);
    for (QTimer* timer : { connection->holdTimer, connection->stallTimer, connection->overflowTimer,
             connection->frameTimer }) {
        if (timer) {
            timer->stop();
            timer->disconnect(this);
        }
    }
    connection->socket->disconnect(this);
    connection->socket->deleteLater();
    m_unsent -= connection->charged;
    if (wasAuthenticated)
        rememberDeparture(connection);
    delete connection;
    resumeHeldBack();
    if (wasAuthenticated) {
        m_hub.removeClient(id);
        emit clientClosed(id);
    }
}

bool EngineServer::isRow(ClientId client, const QString& topic, const QString& operation)
{
    // Only what goes to every front end: an answer or a line meant for one front end is never
    // left out.
    return client == 0 && topic == QLatin1String("core.")
        && (operation == QLatin1String("eventSent") || operation == QLatin1String("logSent")
            || operation == QLatin1String("nodeExecuted"));
}

void EngineServer::sent(Connection* connection, qint64 bytes)
{
    connection->sentBytes += bytes;
    while (!connection->rowEnds.empty() && connection->rowEnds.front() <= connection->sentBytes)
        connection->rowEnds.pop_front();
    if (connection->skippedRows > 0 && !connection->closing
        && unsent(connection) <= m_limits.thinBacklog / 2) {
        const qint64 skipped = connection->skippedRows;
        connection->skippedRows = 0;
        write(connection,
            Wire::messageFrame(
                QStringLiteral("core."), packArgs(skipped), QString(), QStringLiteral("rowsSkipped")));
    }
}

void EngineServer::rememberDeparture(const Connection* connection)
{
    if (connection->frontEndId.isEmpty() || m_limits.maxRememberedDepartures <= 0)
        return;
    if (!m_departures.contains(connection->frontEndId)
        && m_departures.size() >= m_limits.maxRememberedDepartures) {
        auto oldest = m_departures.begin();
        for (auto it = m_departures.begin(); it != m_departures.end(); ++it) {
            if (it.value().when < oldest.value().when)
                oldest = it;
        }
        m_departures.erase(oldest);
    }
    Departure departure;
    departure.reason = connection->closeReason;
    departure.lost = quint64(connection->rowEnds.size()) + quint64(connection->skippedRows)
        + waitingRows(connection) + connection->droppedRows;
    departure.rowsAtClose = m_hub.rowsReported();
    departure.when = m_clock.elapsed();
    m_departures.insert(connection->frontEndId, departure);
}

void EngineServer::tellWhatWasMissed(Connection* connection)
{
    const auto found = m_departures.find(connection->frontEndId);
    if (found == m_departures.end())
        return;
    const Departure departure = found.value();
    m_departures.erase(found);
    const qint64 missed = qint64(departure.lost + (m_hub.rowsReported() - departure.rowsAtClose));
    write(connection,
        Wire::messageFrame(QStringLiteral("core."), packArgs(missed, departure.reason), QString(),
            QStringLiteral("rowsMissed")));
}

void EngineServer::write(Connection* connection, const QByteArray& frame, bool row)
{
    openBatch(frame.size());
    const std::shared_ptr<Batch> batch = m_batch;
    const qint64 begin = batch->bytes.size();
    batch->bytes.append(frame);
    writeRange(connection, batch, begin, batch->bytes.size(), row);
}

EngineServer::Batch& EngineServer::openBatch(qint64 size)
{
    m_gathered += size;
    if (!m_batch || (!m_batch->bytes.isEmpty() && m_batch->bytes.size() + size > BatchBytes)) {
        m_batch = std::make_shared<Batch>();
        m_batch->bytes.reserve(int(qBound<qint64>(BatchReserve, size, BatchBytes)));
    }
    if (!m_flushPosted) {
        m_flushPosted = true;
        // Behind everything already queued for this turn of the loop: the frames that work
        // makes go out with these.
        QCoreApplication::postEvent(this, new QEvent(FlushEvent), Qt::LowEventPriority);
    }
    return *m_batch;
}

void EngineServer::writeRange(
    Connection* connection, const std::shared_ptr<Batch>& batch, qint64 begin, qint64 end, bool row)
{
    // A front end that stops reading while we keep writing is dropped rather than letting its
    // backlog eat the back end's memory. One that reads is given time to work through a burst;
    // the ceiling bounds what even that may cost. Broadcasts another front end's message caused
    // are that one's doing: they slow it, never close the reader.
    const qint64 size = end - begin;
    Connection* cause = m_cause != 0 ? m_connections.value(m_cause) : nullptr;
    const bool forAnother = cause && cause != connection;
    const bool overflowed = connection->overflowTimer && connection->overflowTimer->isActive();
    if (unsent(connection) > m_limits.backlogCeiling && !forAnother && !overflowed) {
        reject(connection,
            QStringLiteral("front end does not read: more than %1 unsent")
                .arg(sizeText(m_limits.backlogCeiling)),
            false);
        return;
    }
    if (m_unsent + size > m_limits.totalBacklogCeiling && !makeRoomInTotal(connection, size, cause)) {
        if (row)
            ++connection->skippedRows;
        return;
    }
    // Consecutive frames of one batch are one range: most turns give a connection one write.
    if (!connection->pending.empty() && connection->pending.back().batch == batch
        && connection->pending.back().end == begin)
        connection->pending.back().end = end;
    else
        connection->pending.push_back(Connection::Range { batch, begin, end });
    connection->pendingBytes += size;
    connection->queuedBytes += size;
    account(connection);
    const qint64 unsentNow = unsent(connection);
    if (unsentNow <= m_limits.maxBacklog)
        return;
    QSslSocket* socket = connection->socket;
    if (!connection->stallTimer) {
        connection->stallTimer = new QTimer(socket);
        connection->stallTimer->setSingleShot(true);
        connect(connection->stallTimer, &QTimer::timeout, this, [this, id = connection->id] {
            Connection* still = m_connections.value(id);
            if (still)
                still->socketBuffered = still->socket->bytesToWrite();
            if (!still || still->closing || unsent(still) <= m_limits.maxBacklog)
                return;
            reject(still,
                QStringLiteral("front end does not read: more than %1 unsent and nothing taken for %2 s")
                    .arg(sizeText(m_limits.maxBacklog))
                    .arg(qMax(1, still->stallTimer->interval() / 1000)),
                false);
        });
    }
    if (!connection->stallTimer->isActive())
        connection->stallTimer->start(Wire::timing().stalledReaderMs);
    if (forAnother && unsentNow > m_limits.backlogCeiling)
        overflowing(connection, cause);
    // A front end whose own messages leave more unsent to it than it takes is read again only
    // once it has caught up: what it asks next would wait behind that anyway.
    if (cause == connection)
        holdBack(connection, connection, m_limits.maxBacklog);
}

void EngineServer::queueLast(Connection* connection, const QByteArray& frame)
{
    auto batch = std::make_shared<Batch>();
    batch->bytes = frame;
    connection->pending.push_back(Connection::Range { batch, 0, frame.size() });
    connection->pendingBytes += frame.size();
    connection->queuedBytes += frame.size();
    const qint64 took = pump(connection);
    if (took > 0)
        sent(connection, took);
    account(connection);
}

bool EngineServer::event(QEvent* event)
{
    if (event->type() != FlushEvent)
        return QTcpServer::event(event);
    if (m_gathered < GatherBytes && m_gatherTurns < GatherTurns) {
        ++m_gatherTurns;
        QCoreApplication::postEvent(this, new QEvent(FlushEvent), Qt::LowEventPriority);
        return true;
    }
    flush();
    return true;
}

void EngineServer::flush()
{
    m_flushPosted = false;
    m_gathered = 0;
    m_gatherTurns = 0;
    // Closed: whatever comes next goes into a new batch, and this one lives as long as a
    // connection still has a range of it to send.
    m_batch.reset();
    QVarLengthArray<ClientId, 64> ids;
    for (const Connection* connection : qAsConst(m_connections)) {
        if (!connection->pending.empty())
            ids.append(connection->id);
    }
    for (const ClientId id : ids) {
        // Draining one may close another (a refusal that went out ends its connection).
        Connection* connection = m_connections.value(id);
        if (!connection)
            continue;
        const qint64 took = pump(connection);
        if (took > 0)
            sent(connection, took);
        account(connection);
        if (took > 0)
            drained(connection);
    }
}

qint64 EngineServer::pump(Connection* connection)
{
    if (connection->pumping || connection->writeFailed || connection->pending.empty())
        return 0;
    QSslSocket* socket = connection->socket;
    if (socket->state() != QAbstractSocket::ConnectedState)
        return 0;
    connection->pumping = true;
    qint64 took = 0;
    // Bytes still in the socket's own buffer go first; its notice that they left brings us back.
    while (!connection->pending.empty() && socket->bytesToWrite() == 0) {
        if (!connection->plain) {
            takePending(connection, qMin(SocketFeed, connection->pendingBytes), true);
            break;
        }
        iovec parts[MaxWriteParts];
        int count = 0;
        qint64 offered = 0;
        for (auto it = connection->pending.cbegin();
             it != connection->pending.cend() && count < MaxWriteParts; ++it, ++count) {
            parts[count].iov_base = const_cast<char*>(it->batch->bytes.constData() + it->begin);
            parts[count].iov_len = size_t(it->end - it->begin);
            offered += it->end - it->begin;
        }
        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        const ssize_t put = ::sendmsg(int(socket->socketDescriptor()), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The peer went (reset, closed): nothing more can reach it. Its socket reports the
            // end; should it not, the connection is closed at the next turn.
            qCDebug(lcEngine) << "EngineServer::pump / writing to" << connection->peer
                              << "failed:" << strerror(errno);
            connection->writeFailed = true;
            QTimer::singleShot(0, this, [this, id = connection->id] {
                if (Connection* still = m_connections.value(id))
                    still->socket->abort();
                if (Connection* still = m_connections.value(id))
                    closed(still);
            });
            break;
        }
        if (put > 0) {
            takePending(connection, put, false);
            took += put;
            if (put == offered)
                continue;
        }
        // The kernel takes no more: a little goes to the socket, which watches for room.
        takePending(connection, qMin(SocketFeed, connection->pendingBytes), true);
        break;
    }
    connection->pumping = false;
    connection->socketBuffered = socket->bytesToWrite();
    return took;
}

void EngineServer::takePending(Connection* connection, qint64 bytes, bool toSocket)
{
    while (bytes > 0 && !connection->pending.empty()) {
        Connection::Range& range = connection->pending.front();
        const qint64 part = qMin(bytes, range.end - range.begin);
        if (toSocket) {
            connection->socket->write(range.batch->bytes.constData() + range.begin, part);
            const auto& ends = range.batch->rowEnds;
            for (auto it = std::upper_bound(ends.cbegin(), ends.cend(), range.begin);
                 it != ends.cend() && *it <= range.begin + part; ++it)
                connection->rowEnds.push_back(connection->handedBytes + (*it - range.begin));
        }
        if (toSocket)
            connection->socketBuffered = connection->socket->bytesToWrite();
        range.begin += part;
        connection->handedBytes += part;
        connection->pendingBytes -= part;
        bytes -= part;
        if (range.begin == range.end)
            connection->pending.pop_front();
    }
}

quint64 EngineServer::waitingRows(const Connection* connection) const
{
    quint64 rows = 0;
    for (const Connection::Range& range : connection->pending) {
        const auto& ends = range.batch->rowEnds;
        rows += quint64(std::upper_bound(ends.cbegin(), ends.cend(), range.end)
            - std::upper_bound(ends.cbegin(), ends.cend(), range.begin));
    }
    return rows;
}

void EngineServer::drained(Connection* connection)
{
    const qint64 unsentNow = unsent(connection);
    const bool over = unsentNow > m_limits.backlogCeiling;
    const bool overflowed = connection->overflowTimer && connection->overflowTimer->isActive();
    if (overflowed && !over)
        connection->overflowTimer->stop();
    // Something drained: it reads, however large the burst it is working through, so the
    // stall clock starts again; below the limit it stops. Over the ceiling it must keep
    // taking at a shorter interval.
    if (connection->stallTimer && connection->stallTimer->isActive()) {
        if (unsentNow <= m_limits.maxBacklog)
            connection->stallTimer->stop();
        else
            connection->stallTimer->start(
                over && overflowed ? Wire::timing().overCeilingGraceMs : Wire::timing().stalledReaderMs);
    }
    if (!over)
        resumeHeldBack();
    // Last: the connection may end here.
    if (connection->closing && unsentNow == 0)
        connection->socket->disconnectFromHost();
}

bool EngineServer::makeRoomInTotal(Connection* target, qint64 size, Connection* cause)
{
    while (m_unsent + size > m_limits.totalBacklogCeiling) {
        // The front end holding the most goes, the new frame counted to its receiver.
        Connection* hog = nullptr;
        qint64 most = -1;
        for (Connection* other : qAsConst(m_connections)) {
            if (other->closing)
                continue;
            const qint64 held = other->charged + (other == target ? size : 0);
            if (held > most || (held == most && hog && other->id < hog->id)) {
                most = held;
                hog = other;
            }
        }
        if (!hog)
            return false;
        if (hog == target && cause && cause != target) {
            // The reader holds the most, but this frame is another front end's doing: the reader
            // goes without it and the one that caused it waits.
            holdBack(cause, target, m_limits.maxBacklog);
            const QString key = QStringLiteral("total %1").arg(target->id);
            const qint64 now = m_clock.elapsed();
            if (now - m_lastReport.value(key, -1000000) >= 1000) {
                m_lastReport.insert(key, now);
                qCWarning(lcEngine) << "EngineServer::write / a message for" << target->peer
                                    << "was not sent: more than" << sizeText(m_limits.totalBacklogCeiling)
                                    << "unsent to all front ends together, the most of it to this one";
            }
            return false;
        }
        dropNow(hog,
            QStringLiteral("front end holds the most of more than %1 unsent to all front ends together")
                .arg(sizeText(m_limits.totalBacklogCeiling)));
        if (hog == target)
            return false;
    }
    return true;
}

void EngineServer::dropNow(Connection* connection, const QString& reason)
{
    reject(connection, reason, false);
    // What waits for it is given back at once, not at the next turn of the event loop: the
    // frame that made room for itself is written next.
    {
        const QSignalBlocker blocker(connection->socket);
        connection->socket->abort();
    }
    connection->aborted = true;
    connection->socketBuffered = 0;
    connection->droppedRows += waitingRows(connection);
    connection->pending.clear();
    connection->pendingBytes = 0;
    account(connection);
    resumeHeldBack();
}

void EngineServer::overflowing(Connection* reader, Connection* cause)
{
    holdBack(cause, reader, m_limits.backlogCeiling);
    if (!reader->overflowTimer) {
        reader->overflowTimer = new QTimer(reader->socket);
        reader->overflowTimer->setSingleShot(true);
        connect(reader->overflowTimer, &QTimer::timeout, this, [this, id = reader->id] {
            Connection* still = m_connections.value(id);
            if (still)
                still->socketBuffered = still->socket->bytesToWrite();
            if (!still || still->closing || unsent(still) <= m_limits.backlogCeiling)
                return;
            reject(still,
                QStringLiteral("front end does not keep up: more than %1 unsent for %2 s")
                    .arg(sizeText(m_limits.backlogCeiling))
                    .arg(qMax(1, Wire::timing().stalledReaderMs / 1000)),
                false);
        });
    }
    if (!reader->overflowTimer->isActive())
        reader->overflowTimer->start(Wire::timing().stalledReaderMs);
    // Over the ceiling it must keep taking, at a shorter interval than below it.
    const int grace = Wire::timing().overCeilingGraceMs;
    if (!reader->stallTimer->isActive() || reader->stallTimer->remainingTime() > grace)
        reader->stallTimer->start(grace);
}

void EngineServer::holdBack(Connection* cause, Connection* reader, qint64 until)
{
    if (cause->closing)
        return;
    if (!cause->paused)
        cause->pausedAtMs = m_clock.elapsed();
    cause->paused = true;
    m_anyPaused = true;
    qint64& wanted = cause->waitingFor[reader->id];
    wanted = wanted > 0 ? qMin(wanted, until) : until;
}

void EngineServer::resumeHeldBack()
{
    if (!m_anyPaused)
        return;
    m_anyPaused = false;
    for (Connection* held : qAsConst(m_connections)) {
        if (!held->paused)
            continue;
        for (auto it = held->waitingFor.begin(); it != held->waitingFor.end();) {
            Connection* reader = m_connections.value(it.key());
            if (!reader || reader->closing || unsent(reader) <= it.value())
                it = held->waitingFor.erase(it);
            else
                ++it;
        }
        if (!held->waitingFor.isEmpty()) {
            m_anyPaused = true;
            continue;
        }
        held->paused = false;
        // Time it was not read is not its frame's fault.
        if (held->frameStartMs >= 0 && held->pausedAtMs >= 0)
            held->frameStartMs += m_clock.elapsed() - held->pausedAtMs;
        held->pausedAtMs = -1;
        QTimer::singleShot(0, this, [this, id = held->id] {
            if (Connection* still = m_connections.value(id))
                readFrames(still);
        });
    }
}

void EngineServer::send(ClientId client, const QString& topic, const QByteArray& bytes, const QString& text1,
    const QString& text2)
{
    const qint64 fields = RecordWriter::size(topic) + RecordWriter::size(text1) + RecordWriter::size(text2);
    qint64 payload = 1 + fields + RecordWriter::size(bytes);
    const bool tooLarge = payload > qint64(Wire::MaxFrameSize);
    if (tooLarge) {
        qCWarning(lcEngine) << "EngineServer::send / message too large for the wire:" << peerText(topic)
                            << peerText(text2);
        emit messageTooLarge(topic, text2);
        // The requester still gets its answer, with an empty record: waiting for one that never
        // comes would be worse than knowing that none does.
        payload = 1 + fields + RecordWriter::size(QByteArray());
    }
    Connection* target = nullptr;
    if (client != 0) {
        target = m_connections.value(client);
        if (!target || !target->authenticated || target->closing)
            return;
    } else {
        if (m_receiversDirty) {
            m_receiversDirty = false;
            m_receivers.clear();
            for (Connection* connection : qAsConst(m_connections)) {
                if (connection->authenticated && !connection->closing)
                    m_receivers.append(connection);
            }
        }
        if (m_receivers.isEmpty())
            return;
    }
    // Encoded once, into the batch every front end's range points into.
    openBatch(payload + 4);
    const std::shared_ptr<Batch> batch = m_batch;
    const qint64 begin = batch->bytes.size();
    RecordWriter(batch->bytes, payload + 4) << quint32(payload) << quint8(Wire::Message) << topic << text1
                                            << text2 << (tooLarge ? QByteArray() : bytes);
    const qint64 end = batch->bytes.size();
    if (target) {
        writeRange(target, batch, begin, end, false);
        return;
    }
    const bool row = isRow(client, topic, text2);
    if (row)
        batch->rowEnds.push_back(end);
    // A copy: a report made while writing may send again and remake the list.
    const QVector<Connection*> receivers = m_receivers;
    const qint64 size = end - begin;
    const bool room
        = m_cause == 0 && m_unsent + qint64(receivers.size()) * size <= m_limits.totalBacklogCeiling;
    for (Connection* connection : receivers) {
        if (connection->closing)
            continue;
        const qint64 held = unsent(connection);
        if (row && held > m_limits.thinBacklog) {
            ++connection->skippedRows;
            continue;
        }
        // Well inside every limit (and nobody's message to be charged): only its range grows.
        if (room && held <= m_limits.backlogCeiling && held + size <= m_limits.maxBacklog
            && !connection->pending.empty() && connection->pending.back().batch == batch
            && connection->pending.back().end == begin) {
            connection->pending.back().end = end;
            connection->pendingBytes += size;
            connection->queuedBytes += size;
            account(connection);
            continue;
        }
        writeRange(connection, batch, begin, end, row);
    }
}

} // namespace Nortavex
