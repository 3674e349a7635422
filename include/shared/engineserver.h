#pragma once

#include "shared/engineservice.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QVector>

#include <memory>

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

    // What one back end lets its peers hold; the connection counts are settings. A "source" is
    // the peer's address, or for a peer on this computer the local user who owns its socket.
    struct Limits {
        int maxLoggingIn = 64; // connections that have not logged in yet
        int maxLoggingInPerSource = 4; // of those, from one source
        // Of those, from one network (IPv4 /24, IPv6 /64) of other computers.
        int maxLoggingInPerNetwork = 16;
        // Of those, the share (1/n of maxLoggingIn) kept for places that logged in before.
        int knownShareDivisor = 4;
        // Refused logins per second from other computers, all together; the attempts beyond
        // wait their turn. Places that logged in before are not held by it.
        int maxRefusedLoginsPerSecond = 5;
        // Places and networks whose refused logins are remembered (for their growing delay).
        int maxRememberedFailures = 4096;
        int maxClients = 32; // front ends logged in at once
        // Past maxClients, this many more of the owner's own front ends (this computer, the user
        // the back end runs as) are let in; beyond those, the owner's login closes the front end
        // whose unfinished frame is furthest behind the pace below.
        int ownerReserve = 4;
        // An incoming frame must be complete within the grace plus one second for each
        // minFrameBytesPerSecond of it, counted from its first byte (time the server does not
        // read it, holding its sender back, is not counted): a peer trickling an unfinished frame
        // cannot hold its slot for long.
        int frameGraceMs = 30000;
        qint64 minFrameBytesPerSecond = 256 * 1024;
        // Bytes received of unfinished incoming frames, all connections together and one alone.
        qint64 incomingBudget = 256 * 1024 * 1024;
        qint64 incomingShare = 64 * 1024 * 1024 + 2 * 1024 * 1024; // one largest frame and a read
        // Unsent bytes of one front end: over maxBacklog while it takes nothing for the
        // stalled-reader time of the wire's timing, or over backlogCeiling at any time, and it
        // is dropped.
        qint64 maxBacklog = 32 * 1024 * 1024;
        qint64 backlogCeiling = 256 * 1024 * 1024;
        // Unsent bytes of all front ends together: a frame that would pass it closes the front
        // end holding the most. Broadcasts are charged to the front end whose request caused
        // them: a reader is never closed for another's flood, the flooder waits or goes.
        qint64 totalBacklogCeiling = 512 * 1024 * 1024;
        // Unsent bytes of one front end past which the rows of its Log (events, log lines, node
        // runs) sent to every front end are left out for it, and counted: a front end that falls
        // behind is thinned before it reaches the ceiling, rather than cut off. Once it is back
        // under half of this, it is told how many it was not sent. Above the backlog limit, so
        // that a burst one works through still arrives whole.
        qint64 thinBacklog = 64 * 1024 * 1024;
        // Front ends that went, remembered (by front-end id) so that one that comes back learns
        // why it was closed and how many rows it missed.
        int maxRememberedDepartures = 64;
    };

    void setPassword(const QString& password) { m_password = password; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    Limits limits() const { return m_limits; }
    // With the shipped password every local account knows the password: a login is then taken
    // only from a loopback peer whose socket belongs to the user this back end runs as.
    void setSameUserOnly(bool sameUserOnly) { m_sameUserOnly = sameUserOnly; }
    bool sameUserOnly() const { return m_sameUserOnly; }
    // The delay the next login attempt from this address waits for (0 when none failed lately):
    // the longest of its own, its network's and, for other computers, that of all refused logins
    // together. Peers on this computer are told apart by their user (-1: the user this back end
    // runs as), not by which loopback address they use.
    int loginDelayMs(const QHostAddress& address, qint64 user = -1) const;
    // The owner (user id) of the TCP socket `local` connected to `remote`, from the kernel's
    // socket tables; -1 when it is not found.
    static qint64 socketOwner(
        const QHostAddress& local, quint16 localPort, const QHostAddress& remote, quint16 remotePort);
    // The same from the text tables in /proc, for kernels without socket diagnostics (slow when the
    // machine has many sockets).
    static qint64 socketOwnerFromTables(
        const QHostAddress& local, quint16 localPort, const QHostAddress& remote, quint16 remotePort);
    // What the server tells a connecting front end about itself in the hello frame.
    void setIdentity(const QString& serverId, const QString& friendlyId, const QString& version);
    // With a certificate and key, every connection is wrapped in TLS before the login.
    void setTls(const QSslCertificate& certificate, const QSslKey& key);
    bool isSecure() const { return !m_certificate.isNull(); }
    QString serverId() const { return m_serverId; }

    // Stops listening and closes every connection.
    void stop();
    int authenticatedCount() const;
    int loggingInCount() const;
    // Bytes received of incoming frames not complete yet, all connections together.
    qint64 incomingBytes() const;
    // Bytes waiting to be sent, all connections together.
    qint64 unsentBytes() const { return m_unsent; }

signals:
    void clientAuthenticated(Nortavex::ClientId client);
    void clientClosed(Nortavex::ClientId client);
    // A connection was closed for breaking the protocol or failing the login.
    void clientRejected(const QString& peer, const QString& reason);
    // A message for a front end did not fit the wire: it went out with an empty record instead.
    void messageTooLarge(const QString& topic, const QString& operation);

protected:
    bool event(QEvent* event) override;
    void incomingConnection(qintptr socketDescriptor) override;
    // Whether a peer at this address runs on this computer (then its user, not its address, is
    // its place).
    virtual bool onThisComputer(const QHostAddress& address) const;

private slots:
    void send(Nortavex::ClientId client, const QString& topic, const QByteArray& bytes, const QString& text1,
        const QString& text2);

private:
    struct Connection;
    struct Batch;
    struct LoginFailures {
        int count = 0;
        qint64 lastFailureMs = 0; // on m_clock
        qint64 nextAttemptMs = 0; // on m_clock
        qint64 lastReportMs = -1000000;
        int unreported = 0;
    };
    void sendHello(Connection* connection);
    void verifyLogin(Connection* connection);
    void loginFailed(Connection* connection, const QString& why);
    bool peerIsSameUser(const Connection* connection) const;
    void enforceIncomingBudget(Connection* connection);
    // Starts, moves or stops the deadline of the connection's unfinished frame.
    void watchFramePace(Connection* connection);
    qint64 frameDeadline(const Connection* connection) const;
    // For the owner's login past every slot: closes the front end furthest behind its frame's pace.
    bool makeRoomForOwner();
    int loggingInCount(const QString& source) const;
    int loggingInCountOfNetwork(const QString& network) const;
    int loggingInCountOfStrangers() const;
    bool makeRoomFor(bool strangersOnly);
    QString sourceOf(const QHostAddress& address, qint64 user) const;
    QString networkOf(const QHostAddress& address) const;
    qint64 waitFor(const QString& source, const QString& network, bool known) const;
    LoginFailures& failureRecord(const QString& key, qint64 now);
    void reportThrottled(const QString& key, const QString& peer, const QString& reason);
    void readFrames(Connection* connection);
    void handlePayload(Connection* connection, const QByteArray& payload);
    // With `throttle`, the report is one line a second for that kind of closing.
    void reject(
        Connection* connection, const QString& reason, bool tellPeer, const QString& throttle = QString());
    void closed(Connection* connection);
    // `row`: the frame is a row of the Log, counted until it has left.
    void write(Connection* connection, const QByteArray& frame, bool row = false);
    // The same for bytes begin..end of the open batch.
    void writeRange(
        Connection* connection, const std::shared_ptr<Batch>& batch, qint64 begin, qint64 end, bool row);
    // The batch new frames go into, with room for `size` more bytes.
    Batch& openBatch(qint64 size);
    // Hands the batches of this turn to the sockets.
    void flush();
    // A frame that must go after everything queued, whatever the limits (a refusal).
    void queueLast(Connection* connection, const QByteArray& frame);
    // Writes what waits for the connection as far as its socket takes it; the bytes written.
    qint64 pump(Connection* connection);
    // Moves `bytes` from the head of what waits into the socket's own buffer (true) or drops
    // them as written (false).
    void takePending(Connection* connection, qint64 bytes, bool toSocket);
    // After bytes left: the stall clock, the held-back senders, a closing connection's end.
    // The connection may be gone when it returns.
    void drained(Connection* connection);
    // Bytes waiting to be sent to it, ours and its socket's.
    qint64 unsent(const Connection* connection) const;
    // Rows of the Log in what still waits for it.
    quint64 waitingRows(const Connection* connection) const;
    static bool isRow(ClientId client, const QString& topic, const QString& operation);
    void sent(Connection* connection, qint64 bytes);
    void rememberDeparture(const Connection* connection);
    void tellWhatWasMissed(Connection* connection);
    // Brings the total of unsent bytes up to date with what the connection holds now.
    void account(Connection* connection);
    bool makeRoomInTotal(Connection* target, qint64 size, Connection* cause);
    // Closes the connection and gives back what waits unsent to it at once.
    void dropNow(Connection* connection, const QString& reason);
    void overflowing(Connection* reader, Connection* cause);
    // The cause's messages wait until the reader has no more than `until` unsent.
    void holdBack(Connection* cause, Connection* reader, qint64 until);
    void resumeHeldBack();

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
    Limits m_limits;
    bool m_sameUserOnly = false;
    QElapsedTimer m_clock;
    QHash<QString, LoginFailures> m_failures; // by source and by network
    QHash<QString, qint64> m_known; // places that logged in, with the time of their last login
    qint64 m_networkNextAttemptMs = 0; // refused logins from other computers, all together
    QHash<QString, qint64> m_lastReport; // throttled log lines, by kind and address
    qint64 m_unsent = 0; // bytes waiting to be sent, all connections together
    ClientId m_cause = 0; // the front end whose message is being handled
    struct Departure {
        QString reason;
        quint64 lost = 0; // rows skipped or left unsent when it went
        quint64 rowsAtClose = 0; // the hub's count of rows then
        qint64 when = 0; // on m_clock
    };
    QHash<QString, Departure> m_departures; // by front-end id
    // The frames of this turn, encoded once; every connection that gets one holds a range of it.
    std::shared_ptr<Batch> m_batch;
    bool m_flushPosted = false;
    qint64 m_gathered = 0; // bytes queued since the last flush
    int m_gatherTurns = 0; // turns of the loop the flush has waited so far
    // The logged-in connections a broadcast goes to, remade when one comes or goes.
    QVector<Connection*> m_receivers;
    bool m_receiversDirty = true;
    bool m_anyPaused = false;
};

} // namespace Nortavex
