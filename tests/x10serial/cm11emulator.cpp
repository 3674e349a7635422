#include "cm11emulator.h"

#include "ptypeer.h"

#include <QFile>

Cm11Emulator::Cm11Emulator(QObject* parent)
    : QObject(parent)
{
    m_link = m_dir.filePath(QStringLiteral("ttyCM11"));
    replug();
}

Cm11Emulator::~Cm11Emulator() = default;

void Cm11Emulator::attach()
{
    connect(m_peer.get(), &PtyPeer::bytesReceived, this, [this](const QByteArray& bytes) {
        m_peer->takeReceived();
        onBytes(bytes);
    });
}

void Cm11Emulator::unplug()
{
    // The path goes with the adapter, as a device node does: a dangling link would name a
    // pseudo-terminal number that another program may be given next.
    QFile::remove(m_link);
    m_peer.reset();
    m_pending.clear();
    m_awaitConfirm = m_awaitPollAnswer = m_awaitClock = m_clockConfirm = false;
}

bool Cm11Emulator::replug()
{
    m_peer.reset(new PtyPeer);
    if (!m_peer->isOpen())
        return false;
    attach();
    QFile::remove(m_link);
    return QFile::link(m_peer->slaveName(), m_link);
}

QString Cm11Emulator::holders() const
{
    const QStringList found = m_peer ? m_peer->holders() : QStringList();
    return QStringLiteral("terminal held by: ")
        + (found.isEmpty() ? QStringLiteral("nobody else") : found.join(QStringLiteral("; ")));
}

void Cm11Emulator::sendRaw(const QByteArray& bytes)
{
    if (m_peer)
        m_peer->write(bytes);
}

void Cm11Emulator::poll(const QByteArray& upload, int repeat)
{
    m_uploads.append(upload);
    m_awaitPollAnswer = true;
    sendRaw(QByteArray(repeat, char(0x5A)));
}

void Cm11Emulator::powerFail(int repeat)
{
    m_awaitClock = true;
    sendRaw(QByteArray(repeat, char(0xA5)));
}

static quint8 sum(const QByteArray& bytes)
{
    quint8 s = 0;
    for (char c : bytes)
        s = quint8(s + quint8(c));
    return s;
}

void Cm11Emulator::onBytes(const QByteArray& bytes)
{
    m_transcript.append(bytes);
    for (char c : bytes) {
        const quint8 b = quint8(c);
        if (m_awaitClock && (m_pending.size() > 0 || b == 0x9B)) {
            m_pending.append(c);
            if (m_pending.size() == 7) {
                m_clocks.append(m_pending);
                m_awaitClock = false;
                m_clockConfirm = true;
                const QByteArray clock = m_pending;
                m_pending.clear();
                if (!silent)
                    sendRaw(QByteArray(1, char(sum(clock))));
                emit clockReceived(clock);
            }
            continue;
        }
        if (m_pending.isEmpty() && b == 0x00 && (m_awaitConfirm || m_clockConfirm)) {
            m_awaitConfirm = m_clockConfirm = false;
            if (!silent && !withholdReady) {
                sendRaw(QByteArray(1, char(0x55)));
                ++m_readies;
                emit readySent();
            }
            continue;
        }
        if (m_pending.isEmpty() && b == 0xC3 && m_awaitPollAnswer) {
            m_awaitPollAnswer = false;
            if (!m_uploads.isEmpty()) {
                sendRaw(m_uploads.takeFirst());
                emit uploaded();
            }
            continue;
        }
        m_pending.append(c);
        // Address and function packets are two bytes (header bit 2 set); anything else is taken
        // as one packet per byte.
        const quint8 header = quint8(m_pending.at(0));
        const int length = (header & 0x04) ? 2 : 1;
        if (m_pending.size() < length)
            continue;
        const QByteArray packet = m_pending;
        m_pending.clear();
        answer(packet);
    }
}

void Cm11Emulator::answer(const QByteArray& packet)
{
    m_packets.append(packet);
    m_awaitConfirm = true;
    if (!silent) {
        quint8 checksum = sum(packet);
        if (wrongChecksums > 0) {
            --wrongChecksums;
            checksum = quint8(checksum + 1);
        }
        sendRaw(QByteArray(1, char(checksum)));
    }
    emit packetReceived(packet);
}
