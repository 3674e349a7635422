#pragma once

#include "meshlink/encryption.h"
#include "meshlink/securitynonce.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>

class ChipSimulator;

// A node played by the chip simulator. By default a listening binary switch; with S0 it
// answers the key exchange of a new node. It can also play a primary controller that hands
// its network key to the host (runPrimaryInclusion).
class SimNode : public QObject
{
    Q_OBJECT
public:
    SimNode(quint8 id, QList<quint16> classes, QObject* parent = nullptr);

    quint8 id() const { return m_id; }
    quint8 capability = 0xD3; // listening, routing
    quint8 security = 0x16;
    quint8 reserved = 0x01;
    quint8 basic = 0x04; // routing slave
    quint8 generic = 0x10; // binary switch
    quint8 specific = 0x01;
    QList<quint16> classes() const { return m_classes; }
    QByteArray classBytes() const;
    void setChip(ChipSimulator* chip) { m_chip = chip; }

    // A command from the host (the payload of its SendData).
    void receive(const QByteArray& command);
    // Plain and S0-encapsulated commands from this node to the host.
    void sendPlain(const QByteArray& command);
    void sendSecure(const QByteArray& command, bool underTemporaryKey = false);

    // Plays the including controller: SCHEME_GET, then the key, the verify and the inherit.
    void runPrimaryInclusion(const QByteArray& key);

    QByteArray networkKey() const { return m_encryption.networkKey(); }
    void setNetworkKey(const QByteArray& key) { m_encryption.setNetworkKey(key); }
    quint8 basicValue() const { return m_basicValue; }
    // Every decoded command (payload, arrived S0-encapsulated).
    QList<QPair<QByteArray, bool>> received() const { return m_received; }
    int decodeFailures() const { return m_decodeFailures; }
    // Frames that arrived under a nonce of this node that an earlier frame had used already.
    int nonceReuses() const { return m_nonceReuses; }
    // False: NONCE_GET goes unanswered, as from a node that is busy or out of range.
    bool answersNonceGet = true;
    // True: every NONCE_GET after the next one is answered with the nonce that one got, as a node
    // that keeps repeating an old nonce.
    bool repeatsNonce = false;
    QByteArray repeatedNonce() const { return m_repeatedNonce; }
    // Return true to take a command before the default behaviour.
    std::function<bool(const QByteArray& command, bool secure)> handler;

    // Scripted answers, looked up before the default behaviour: when exactly this command
    // arrives, send these replies (S0-encapsulated when the command arrived so); an empty list
    // keeps the node silent. A later entry for the same command replaces the earlier one.
    void answer(const QByteArray& command, const QList<QByteArray>& replies);
    void stayQuiet(const QByteArray& command) { answer(command, {}); }
    // The same for a command to one of the node's end points: the command is expected inside a
    // multi-channel encapsulation to that end point, and the replies leave encapsulated from it.
    void answerEndPoint(quint8 endPoint, const QByteArray& command, const QList<QByteArray>& replies);
    static QByteArray encapsulated(quint8 source, quint8 destination, const QByteArray& command);
    void clearScript() { m_script.clear(); }
    // How many received commands had a scripted entry.
    int scriptedHits() const { return m_scriptedHits; }

signals:
    void commandReceived(QByteArray command, bool secure);
    // Every command this node puts on the air, plain or S0-encapsulated, before it leaves.
    void commandSent(QByteArray command);
    void primaryInclusionDone(bool success);

private:
    void handleCommand(const QByteArray& command, bool secure);
    QSharedPointer<Meshlink::SecurityNonce> issueNonce();
    QSharedPointer<Meshlink::SecurityNonce> findNonce(quint8 id) const;
    quint8 hostId() const;

    struct Outgoing {
        QByteArray command;
        bool temporaryKey;
    };

    static constexpr int MaxNonces = 128;
    quint8 m_id;
    QList<quint16> m_classes;
    QHash<QByteArray, QList<QByteArray>> m_script;
    int m_scriptedHits = 0;
    ChipSimulator* m_chip = nullptr;
    Meshlink::Encryption m_encryption;
    QList<QSharedPointer<Meshlink::SecurityNonce>> m_nonces;
    QList<Outgoing> m_outgoing;
    quint8 m_basicValue = 0;
    QList<QPair<QByteArray, bool>> m_received;
    int m_decodeFailures = 0;
    int m_primaryState = 0; // 0 idle, 1 scheme get sent, 2 key sent, 3 inherit sent
    QByteArray m_pendingKey;
    bool m_awaitingKey = false; // a Scheme Report went out: the key comes under the temporary key
    QByteArray m_repeatedNonce;
    QSet<QByteArray> m_usedNonces;
    int m_nonceReuses = 0;
};
