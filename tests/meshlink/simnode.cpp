#include "simnode.h"

#include "chipsimulator.h"

using Meshlink::Encryption;
using Meshlink::SecurityNonce;

SimNode::SimNode(quint8 id, QList<quint16> classes, QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_classes(classes)
{
}

QByteArray SimNode::classBytes() const
{
    QByteArray out;
    for (quint16 c : m_classes) {
        if (c > 0xFF)
            out.append(char(c >> 8));
        out.append(char(c & 0xFF));
    }
    return out;
}

quint8 SimNode::hostId() const
{
    return m_chip ? m_chip->nodeId : 1;
}

// S0 as the "Z-Wave Application Security Layer (S0)" document (SDS10865) gives it: Nonce Get
// 0x98 0x40, Nonce Report 0x98 0x80 with eight nonce bytes, Message Encapsulation 0x81 (0xC1 when
// it asks for the next nonce too), with IV = sender's nonce || receiver's nonce; the inclusion's
// Network Key Set 0x06 comes under the temporary key (sixteen zero bytes), Network Key Verify 0x07
// already under the new one.
QSharedPointer<SecurityNonce> SimNode::issueNonce()
{
    // SDS10865 5.2.1.1, handling internal nonces: a receiver tells its nonces apart by their first
    // byte, each is used once, a used or expired one leaves the table, and a new one never takes the
    // id of one still waiting for its frame.
    for (int i = m_nonces.size() - 1; i >= 0; --i)
        if (!m_nonces.at(i)->isValid())
            m_nonces.removeAt(i);
    // A full table gives up its oldest nonce, so that a free id is always left.
    if (m_nonces.size() >= MaxNonces)
        m_nonces.removeFirst();
    QSharedPointer<SecurityNonce> nonce(new SecurityNonce);
    while (findNonce(nonce->id()))
        nonce->regenerate();
    m_nonces.append(nonce);
    return nonce;
}

QSharedPointer<SecurityNonce> SimNode::findNonce(quint8 id) const
{
    for (const auto& n : m_nonces)
        if (n->id() == id && n->isValid())
            return n;
    return QSharedPointer<SecurityNonce>();
}

void SimNode::sendPlain(const QByteArray& command)
{
    emit commandSent(command);
    if (m_chip)
        m_chip->sendApplicationCommand(m_id, command);
}

void SimNode::sendSecure(const QByteArray& command, bool underTemporaryKey)
{
    m_outgoing.append({ command, underTemporaryKey });
    sendPlain(QByteArray::fromHex("9840"));
}

void SimNode::runPrimaryInclusion(const QByteArray& key)
{
    m_pendingKey = key;
    m_primaryState = 1;
    sendPlain(QByteArray::fromHex("980400"));
}

void SimNode::receive(const QByteArray& command)
{
    if (command.size() >= 2 && quint8(command.at(0)) == 0x98) {
        const quint8 cmd = quint8(command.at(1));
        if (cmd == 0x40) { // NONCE_GET
            if (!answersNonceGet)
                return;
            if (repeatsNonce && !m_repeatedNonce.isEmpty()) {
                sendPlain(QByteArray::fromHex("9880") + m_repeatedNonce);
                return;
            }
            const QByteArray nonce = issueNonce()->value();
            if (repeatsNonce)
                m_repeatedNonce = nonce;
            sendPlain(QByteArray::fromHex("9880") + nonce);
            return;
        }
        if (cmd == 0x80) { // NONCE_REPORT: send what waits for it
            if (m_outgoing.isEmpty() || command.size() < 10)
                return;
            const Outgoing out = m_outgoing.takeFirst();
            QSharedPointer<SecurityNonce> senderNonce(new SecurityNonce);
            Encryption temporary;
            const Encryption& keys = out.temporaryKey ? temporary : m_encryption;
            sendPlain(keys.encode(out.command, m_id, hostId(), 0x01, false, command.mid(2, 8), senderNonce));
            return;
        }
        if (cmd == 0x81 || cmd == 0xC1) {
            quint8 sequence = 0;
            bool nonceGet = false;
            QByteArray payload;
            QByteArray used;
            auto lookup = [this, &used](quint8 id) {
                const auto nonce = findNonce(id);
                if (nonce)
                    used = nonce->value();
                return nonce;
            };
            // Between its Scheme Report and the key, a node being included reads under the
            // temporary key of sixteen zero bytes, and takes nothing but the key from it.
            const Encryption temporary;
            const Encryption& keys = m_awaitingKey ? temporary : m_encryption;
            if (!keys.decode(command, hostId(), m_id, sequence, nonceGet, payload, lookup)
                || (m_awaitingKey && !payload.startsWith(QByteArray::fromHex("9806")))) {
                ++m_decodeFailures;
                return;
            }
            m_awaitingKey = false;
            // A device takes each of its nonces once; the host must never send under one twice.
            if (m_usedNonces.contains(used))
                ++m_nonceReuses;
            m_usedNonces.insert(used);
            handleCommand(payload, true);
            return;
        }
    }
    handleCommand(command, false);
}

void SimNode::answer(const QByteArray& command, const QList<QByteArray>& replies)
{
    m_script.insert(command, replies);
}

QByteArray SimNode::encapsulated(quint8 source, quint8 destination, const QByteArray& command)
{
    QByteArray out = QByteArray::fromHex("600D");
    out.append(char(source));
    out.append(char(destination));
    out.append(command);
    return out;
}

void SimNode::answerEndPoint(quint8 endPoint, const QByteArray& command, const QList<QByteArray>& replies)
{
    QList<QByteArray> wrapped;
    for (const QByteArray& reply : replies)
        wrapped << encapsulated(endPoint, 0, reply);
    answer(encapsulated(0, endPoint, command), wrapped);
}

void SimNode::handleCommand(const QByteArray& command, bool secure)
{
    m_received.append(qMakePair(command, secure));
    emit commandReceived(command, secure);
    if (handler && handler(command, secure))
        return;
    const auto scripted = m_script.constFind(command);
    if (scripted != m_script.constEnd()) {
        ++m_scriptedHits;
        for (const QByteArray& reply : scripted.value()) {
            if (secure)
                sendSecure(reply);
            else
                sendPlain(reply);
        }
        return;
    }
    if (command.size() < 2)
        return;
    const quint8 cls = quint8(command.at(0));
    const quint8 cmd = quint8(command.at(1));
    // A node that lists Version tells the version of every class it lists (1), 0 for others.
    if (cls == 0x86 && m_classes.contains(0x86)) {
        if (cmd == 0x11)
            sendPlain(QByteArray::fromHex("86120304050102"));
        else if (cmd == 0x13 && command.size() >= 3) {
            const quint16 asked = quint8(command.at(2));
            sendPlain(QByteArray::fromHex("8614") + command.mid(2, 1)
                + QByteArray(1, char(m_classes.contains(asked) ? 1 : 0)));
        }
        return;
    }
    if (cls == 0x20) {
        if (cmd == 0x01 && command.size() >= 3)
            m_basicValue = quint8(command.at(2));
        else if (cmd == 0x02)
            sendPlain(QByteArray::fromHex("2003") + QByteArray(1, char(m_basicValue)));
        return;
    }
    if (cls != 0x98)
        return;
    if (m_primaryState > 0) {
        if (m_primaryState == 1 && cmd == 0x05 && !secure) {
            m_primaryState = 2;
            sendSecure(QByteArray::fromHex("9806") + m_pendingKey, true);
            m_encryption.setNetworkKey(m_pendingKey);
        } else if (m_primaryState == 2 && cmd == 0x07 && secure) {
            m_primaryState = 3;
            sendSecure(QByteArray::fromHex("980800"));
        } else if (m_primaryState == 3 && cmd == 0x05 && secure) {
            m_primaryState = 0;
            emit primaryInclusionDone(true);
        }
        return;
    }
    switch (cmd) {
    case 0x04: // SCHEME_GET
        m_awaitingKey = !secure;
        sendPlain(QByteArray::fromHex("980500"));
        break;
    case 0x06: // NETWORK_KEY_SET, only as it should arrive: encrypted
        if (secure && command.size() == 18) {
            m_encryption.setNetworkKey(command.mid(2));
            sendSecure(QByteArray::fromHex("9807"));
        }
        break;
    case 0x08: // SCHEME_INHERIT
        if (secure)
            sendSecure(QByteArray::fromHex("980500"));
        break;
    case 0x02: // COMMANDS_SUPPORTED_GET
        if (secure)
            sendSecure(QByteArray::fromHex("98030025"));
        break;
    default:
        break;
    }
}
