#include "chipsimulator.h"

#include "simnode.h"

namespace
{

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// INS12350, data frame: 0xFF XORed with every byte from the length to the last parameter.
quint8 checksum(const QByteArray& frame)
{
    quint8 sum = 0xFF;
    for (int i = 1; i < frame.size(); ++i)
        sum ^= quint8(frame.at(i));
    return sum;
}

} // namespace

ChipSimulator::ChipSimulator(QObject* parent)
    : QObject(parent)
{
    functions << 0x02 << 0x03 << 0x05 << 0x07 << 0x08 << 0x13 << 0x15 << 0x20 << 0x41 << 0x42 << 0x44 << 0x46
              << 0x47 << 0x4A << 0x4B << 0x50 << 0x52 << 0x53 << 0x54 << 0x56 << 0x60 << 0x61;
    connect(&m_pty, &PtyPeer::bytesReceived, this, &ChipSimulator::onBytes);
}

ChipSimulator::~ChipSimulator()
{
    qDeleteAll(m_nodes);
}

void ChipSimulator::addNode(SimNode* node)
{
    node->setChip(this);
    delete m_nodes.value(node->id());
    m_nodes.insert(node->id(), node);
}

void ChipSimulator::forgetNode(quint8 id)
{
    delete m_nodes.take(id);
}

void ChipSimulator::injectFault(quint8 functionId, Fault fault, int times)
{
    for (int i = 0; i < times; ++i)
        m_faults[functionId].append(fault);
}

void ChipSimulator::failTransmissionsTo(quint8 id, bool fail)
{
    m_failingNodes.removeAll(id);
    if (fail)
        m_failingNodes << id;
}

QByteArray ChipSimulator::frame(const QByteArray& payload)
{
    QByteArray out;
    out.append(char(0x01));
    out.append(char(payload.size() + 1));
    out.append(payload);
    out.append(char(checksum(out)));
    return out;
}

void ChipSimulator::sendRaw(const QByteArray& raw)
{
    m_pty.write(raw);
}

void ChipSimulator::sendFrame(const QByteArray& payload)
{
    QByteArray out = frame(payload);
    if (m_corruptNext) {
        m_corruptNext = false;
        out[out.size() - 1] = char(out.at(out.size() - 1) ^ 0x5A);
    }
    m_pty.write(out);
}

void ChipSimulator::sendApplicationCommand(quint8 source, const QByteArray& command)
{
    QByteArray payload = bytes({ 0x00, 0x04, 0x00, source, command.size() });
    payload.append(command);
    sendFrame(payload);
}

QList<QByteArray> ChipSimulator::requestsFor(quint8 functionId) const
{
    QList<QByteArray> out;
    for (const QByteArray& r : m_requests)
        if (r.size() >= 2 && quint8(r.at(1)) == functionId)
            out << r;
    return out;
}

QList<QByteArray> ChipSimulator::commandsTo(quint8 target) const
{
    QList<QByteArray> out;
    for (const QByteArray& r : m_requests) {
        if (r.size() < 4 || quint8(r.at(1)) != 0x13 || quint8(r.at(2)) != target)
            continue;
        out << r.mid(4, quint8(r.at(3)));
    }
    return out;
}

QByteArray ChipSimulator::nodeMask() const
{
    QByteArray mask(29, '\0');
    QList<quint8> ids = m_nodes.keys();
    ids << nodeId;
    for (quint8 id : ids)
        if (id >= 1 && id <= 232)
            mask[(id - 1) / 8] = char(mask.at((id - 1) / 8) | (1 << ((id - 1) % 8)));
    return mask;
}

void ChipSimulator::onBytes(const QByteArray& received)
{
    m_buffer.append(received);
    while (!m_buffer.isEmpty()) {
        const quint8 first = quint8(m_buffer.at(0));
        if (first == 0x06 || first == 0x15 || first == 0x18) {
            if (first == 0x06)
                ++m_acks;
            m_buffer.remove(0, 1);
            continue;
        }
        if (first != 0x01) {
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < 2)
            return;
        const int len = quint8(m_buffer.at(1));
        if (m_buffer.size() < len + 2)
            return;
        const QByteArray whole = m_buffer.left(len + 2);
        m_buffer.remove(0, len + 2);
        // INS12350, NAK frame: a data frame whose checksum is wrong is answered with NAK.
        if (checksum(whole.left(len + 1)) != quint8(whole.at(len + 1))) {
            m_pty.write(QByteArray(1, char(0x15)));
            continue;
        }
        handle(whole.mid(2, len - 1));
    }
}

void ChipSimulator::handle(const QByteArray& payload)
{
    m_requests << payload;
    emit requestReceived(payload);
    if (payload.size() < 2)
        return;
    const quint8 function = quint8(payload.at(1));
    if (!m_faults.value(function).isEmpty()) {
        const Fault fault = m_faults[function].takeFirst();
        switch (fault) {
        case Drop:
            return;
        case Nak:
            m_pty.write(QByteArray(1, char(0x15)));
            return;
        case Can:
            m_pty.write(QByteArray(1, char(0x18)));
            return;
        case Silent:
            m_pty.write(QByteArray(1, char(0x06)));
            return;
        case CorruptAnswer:
            m_corruptNext = true;
            break;
        }
    }
    m_pty.write(QByteArray(1, char(0x06)));
    answer(function, payload);
}

void ChipSimulator::answer(quint8 function, const QByteArray& p)
{
    const QByteArray params = p.mid(2);
    switch (function) {
    case 0x02: { // GetInitData
        QByteArray out = bytes({ 0x01, 0x02, 0x05, 0x08, 29 });
        out.append(nodeMask());
        out.append(char(chipType));
        out.append(char(chipVersion));
        sendFrame(out);
        break;
    }
    case 0x03: // SetLocalNodeInformation: acknowledged only
    case 0x08: // SoftReset
    case 0x44: // ReplicationComplete
        break;
    case 0x05:
        sendFrame(bytes({ 0x01, 0x05, capabilities }));
        break;
    case 0x07: {
        QByteArray out = bytes({ 0x01, 0x07, 0x01, 0x02, 0x00, 0x86, 0x00, 0x01, 0x00, 0x5A });
        QByteArray mask(32, '\0');
        for (quint8 f : functions)
            mask[(f - 1) / 8] = char(mask.at((f - 1) / 8) | (1 << ((f - 1) % 8)));
        out.append(mask);
        sendFrame(out);
        break;
    }
    case 0x13: { // SendData [node, length, data..., options, callback id]
        // INS13478, ZW_SendData: RES | 0x13 | RetVal, then (callback id not 0)
        // REQ | 0x13 | funcID | txStatus; TRANSMIT_COMPLETE_OK 0x00, TRANSMIT_COMPLETE_NO_ACK 0x01.
        if (params.size() < 2)
            break;
        const quint8 target = quint8(params.at(0));
        const int length = quint8(params.at(1));
        const QByteArray data = params.mid(2, length);
        const quint8 callbackId = quint8(params.at(params.size() - 1));
        sendFrame(bytes({ 0x01, 0x13, 0x01 }));
        const bool reachable
            = target == 0xFF || (m_nodes.contains(target) && !m_failingNodes.contains(target));
        if (callbackId != 0)
            sendFrame(bytes({ 0x00, 0x13, callbackId, reachable ? 0x00 : 0x01 }));
        if (reachable && m_nodes.contains(target))
            m_nodes.value(target)->receive(data);
        break;
    }
    case 0x15: {
        QByteArray out = bytes({ 0x01, 0x15 });
        out.append("Z-Wave 4.05");
        if (versionTerminated) {
            out.append(char(0x00));
            out.append(char(libraryType));
        }
        sendFrame(out);
        break;
    }
    case 0x20:
        sendFrame(bytes({ 0x01, 0x20, int(homeId >> 24) & 0xFF, int(homeId >> 16) & 0xFF,
            int(homeId >> 8) & 0xFF, int(homeId) & 0xFF, nodeId }));
        break;
    case 0x41: {
        const quint8 id = params.isEmpty() ? 0 : quint8(params.at(0));
        if (SimNode* n = m_nodes.value(id))
            sendFrame(bytes(
                { 0x01, 0x41, n->capability, n->security, n->reserved, n->basic, n->generic, n->specific }));
        else
            sendFrame(bytes({ 0x01, 0x41, 0, 0, 0, 0, 0, 0 }));
        break;
    }
    case 0x42: { // SetDefault
        const quint8 callbackId = params.isEmpty() ? 0 : quint8(params.at(0));
        qDeleteAll(m_nodes);
        m_nodes.clear();
        homeId = resetHomeId;
        nodeId = 1;
        capabilities = 0x08;
        sendFrame(bytes({ 0x00, 0x42, callbackId }));
        break;
    }
    case 0x46:
    case 0x47:
        sendFrame(bytes({ 0x01, function, 0x01 }));
        break;
    case 0x4A:
    case 0x4B: {
        // INS13478, ZW_AddNodeToNetwork and ZW_RemoveNodeFromNetwork: HOST->ZW REQ | func | bMode |
        // funcID; ZW->HOST REQ | func | funcID | bStatus | bSource | bLen | basic | generic |
        // specific | classes. bMode 0x01 any, 0x05 stop (option bits 0x80 high power, 0x40
        // network wide above). Status 0x01 learn ready, 0x02 node found, 0x03 adding (removing)
        // slave, 0x04 adding (removing) controller, 0x05 protocol done, 0x06 done, 0x07 failed.
        const quint8 mode = params.isEmpty() ? 0 : quint8(params.at(0));
        const quint8 callback = params.size() >= 2 ? quint8(params.at(1)) : 0;
        const bool add = function == 0x4A;
        if ((mode & 0x0F) == 0x05) { // stop: a mode that ran ends with its done status
            if (callback != 0 && ((add && m_addMode) || (!add && m_removeMode)))
                sendFrame(bytes({ 0x00, function, callback, 0x06, m_modeNode, 0x00 }));
            (add ? m_addMode : m_removeMode) = false;
            m_modeNode = 0;
            break;
        }
        (add ? m_addMode : m_removeMode) = true;
        (add ? m_addCallback : m_removeCallback) = callback;
        m_modeNode = 0;
        if (callback != 0)
            sendFrame(shortStatusReports ? bytes({ 0x00, function, callback, 0x01 })
                                         : bytes({ 0x00, function, callback, 0x01, 0x00, 0x00 }));
        break;
    }
    case 0x50:
        // INS13478, ZW_SetLearnMode: HOST->ZW REQ | 0x50 | mode | funcID (mode 0x00 off, 0x01
        // classic); the callbacks come from learnInto.
        m_learnMode = !params.isEmpty() && params.at(0) != 0;
        m_learnCallback = params.size() >= 2 ? quint8(params.at(1)) : 0;
        break;
    case 0x52:
        sendFrame(bytes({ 0x01, 0x52, 0x01 }));
        break;
    case 0x53:
        sendFrame(bytes({ 0x01, 0x53, 0x01 }));
        sendFrame(bytes({ 0x00, 0x53, params.isEmpty() ? 0 : quint8(params.at(0)), 0x00 }));
        break;
    case 0x54:
        sendFrame(bytes({ 0x01, 0x54, 0x01 }));
        sendFrame(bytes({ 0x00, 0x54, params.size() >= 5 ? quint8(params.at(4)) : 0, 0x05 }));
        break;
    case 0x56:
        sendFrame(bytes({ 0x01, 0x56, nodeId }));
        break;
    case 0x60: {
        const quint8 id = params.isEmpty() ? 0 : quint8(params.at(0));
        sendFrame(bytes({ 0x01, 0x60, 0x01 }));
        if (SimNode* n = m_nodes.value(id)) {
            const QByteArray classes = n->classBytes();
            QByteArray out
                = bytes({ 0x00, 0x49, 0x84, id, classes.size() + 3, n->basic, n->generic, n->specific });
            out.append(classes);
            sendFrame(out);
        } else
            sendFrame(bytes({ 0x00, 0x49, 0x81, 0x00, 0x00 }));
        break;
    }
    case 0x61: {
        const quint8 id = params.isEmpty() ? 0 : quint8(params.at(0));
        sendFrame(bytes({ 0x01, 0x61, 0x00 }));
        sendFrame(bytes({ 0x00, 0x61, params.size() >= 2 ? quint8(params.at(1)) : 0, 0x01 }));
        forgetNode(id);
        break;
    }
    default:
        break;
    }
}

// INS13478, ZW_AddNodeToNetwork: node found (no node named yet), adding slave with the new
// node's id and node information, protocol done; the host's stop then brings done with the id.
void ChipSimulator::includeNode(SimNode* n)
{
    addNode(n);
    m_modeNode = n->id();
    const QByteArray classes = n->classBytes();
    QByteArray info = bytes({ n->id(), classes.size() + 3, n->basic, n->generic, n->specific });
    info.append(classes);
    const quint8 callback = m_addCallback ? m_addCallback : 0x01;
    sendFrame(shortStatusReports ? bytes({ 0x00, 0x4A, callback, 0x02 })
                                 : bytes({ 0x00, 0x4A, callback, 0x02, 0x00, 0x00 }));
    sendFrame(bytes({ 0x00, 0x4A, callback, 0x03 }) + info);
    sendFrame(bytes({ 0x00, 0x4A, callback, 0x05 }) + info);
}

// INS13478, ZW_RemoveNodeFromNetwork: node found, removing slave with the node's id, done.
void ChipSimulator::excludeNode(quint8 id)
{
    const quint8 callback = m_removeCallback ? m_removeCallback : 0x01;
    sendFrame(shortStatusReports ? bytes({ 0x00, 0x4B, callback, 0x02 })
                                 : bytes({ 0x00, 0x4B, callback, 0x02, 0x00, 0x00 }));
    sendFrame(bytes({ 0x00, 0x4B, callback, 0x03, id, 0x00 }));
    forgetNode(id);
    sendFrame(bytes({ 0x00, 0x4B, callback, 0x06, id, 0x00 }));
    m_removeMode = false;
    m_modeNode = 0;
}

// INS13478, ZW_SetLearnMode: ZW->HOST REQ | 0x50 | funcID | bStatus | bSource | bLen | pCmd[];
// LEARN_MODE_STARTED 0x01, LEARN_MODE_DONE 0x06 (bSource: the node id given to us),
// LEARN_MODE_FAILED 0x07.
void ChipSimulator::learnInto(
    quint32 newHomeId, quint8 newNodeId, quint8 newCapabilities, const std::function<void()>& beforeDone)
{
    const quint8 callback = m_learnCallback ? m_learnCallback : 0x01;
    sendFrame(bytes({ 0x00, 0x50, callback, 0x01, 0x00, 0x00 }));
    if (beforeDone)
        beforeDone();
    homeId = newHomeId;
    nodeId = newNodeId;
    capabilities = newCapabilities;
    m_learnMode = false;
    sendFrame(bytes({ 0x00, 0x50, callback, 0x06, newNodeId, 0x00 }));
}
