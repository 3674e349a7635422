#pragma once

#include "ptypeer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <functional>

class SimNode;

// Plays a Z-Wave controller chip on a pseudo-terminal: it acknowledges and answers the Serial
// API functions byte for byte, sends callbacks and unsolicited frames, routes SendData to the
// nodes it plays, and can drop, corrupt, NAK or CAN what the host sends.
//
// The bytes follow the maker's public documents: the frame layer (SOF 0x01, ACK 0x06, NAK 0x15,
// CAN 0x18; length, type, function, parameters, checksum) the "Serial API Host Appl. Prg. Guide"
// (INS12350), chapter on the frame layer and its data, ACK, NAK and CAN frames; the functions and
// their callbacks the "Z-Wave 500 Series Appl. Programmers Guide v6.71.03" (INS13478), each at the
// Serial API lines of its function (ZW_AddNodeToNetwork, ZW_RemoveNodeFromNetwork, ZW_SetLearnMode,
// ZW_SendData, ZW_RequestNodeInfo, ApplicationCommandHandler, ZW_SetDefault). The chip never sends
// a frame again for want of the host's ACK: the host's handling of its own retransmissions is what
// the faults test.
class ChipSimulator : public QObject
{
    Q_OBJECT
public:
    enum Fault {
        Drop, // no ACK, no answer: the host times out
        Nak, // NAK instead of ACK, no answer
        Can, // CAN instead of ACK, no answer
        CorruptAnswer, // ACK, then the answer with a bad checksum
        Silent, // ACK, then no answer
    };

    explicit ChipSimulator(QObject* parent = nullptr);
    ~ChipSimulator() override;

    QString portName() const { return m_pty.slaveName(); }
    PtyPeer& pty() { return m_pty; }

    // Identity of the chip.
    quint32 homeId = 0xC0DE0001;
    quint8 nodeId = 1;
    quint8 capabilities = 0x08; // bit 0x08: the real primary
    QList<quint8> functions;
    quint8 libraryType = 0x01;
    bool versionTerminated = true; // false: the version answer lacks its zero byte and type
    quint8 chipType = 0x05;
    quint8 chipVersion = 0x00;
    quint32 resetHomeId = 0xC0DE0002; // the home id the chip takes after SetDefault
    // Add/remove status reports that name no node (ready, found, failed) without their source
    // and length bytes, as some controllers send them.
    bool shortStatusReports = false;

    // Nodes the chip knows (owned).
    void addNode(SimNode* node);
    SimNode* node(quint8 id) const { return m_nodes.value(id); }
    void forgetNode(quint8 id);

    // The next `times` host data frames of this function get the fault.
    void injectFault(quint8 functionId, Fault fault, int times = 1);
    // SendData to this node is reported as not acknowledged (callback status 1).
    void failTransmissionsTo(quint8 nodeId, bool fail = true);

    // Raw access.
    void sendRaw(const QByteArray& bytes);
    void sendFrame(const QByteArray& payload);
    static QByteArray frame(const QByteArray& payload);
    void sendApplicationCommand(quint8 source, const QByteArray& command);

    // Network operations, while the host runs the matching exchange.
    void includeNode(SimNode* node); // add mode: found, adding, protocol done
    void excludeNode(quint8 id); // remove mode: found, removing, done
    // Learn mode: started, then (between the two callbacks) whatever beforeDone puts on the wire,
    // then done.
    void learnInto(quint32 newHomeId, quint8 newNodeId, quint8 newCapabilities,
        const std::function<void()>& beforeDone = nullptr);

    // Host data frames received so far (payloads), and the ACKs the host sent.
    QList<QByteArray> requests() const { return m_requests; }
    QList<QByteArray> requestsFor(quint8 functionId) const;
    // The commands (SendData payloads) the host sent to one node id, in order.
    QList<QByteArray> commandsTo(quint8 nodeId) const;
    void clearRequests() { m_requests.clear(); }
    int acksReceived() const { return m_acks; }
    bool inAddMode() const { return m_addMode; }
    bool inRemoveMode() const { return m_removeMode; }
    bool inLearnMode() const { return m_learnMode; }

signals:
    void requestReceived(QByteArray payload);

private slots:
    void onBytes(const QByteArray& bytes);

private:
    void handle(const QByteArray& payload);
    void answer(quint8 functionId, const QByteArray& payload);
    QByteArray nodeMask() const;

    PtyPeer m_pty;
    QByteArray m_buffer;
    QList<QByteArray> m_requests;
    QMap<quint8, SimNode*> m_nodes;
    QHash<quint8, QList<Fault>> m_faults;
    QList<quint8> m_failingNodes;
    bool m_corruptNext = false;
    int m_acks = 0;
    bool m_addMode = false;
    bool m_removeMode = false;
    bool m_learnMode = false;
    // The callback ids the host gave with the mode requests (0: the host wants no callback), and
    // the node the running inclusion or exclusion is about, named again by its final status.
    quint8 m_addCallback = 0;
    quint8 m_removeCallback = 0;
    quint8 m_learnCallback = 0;
    quint8 m_modeNode = 0;
};
