#include "uirtemulator.h"

#include "uirt/uirtprotocol.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace
{

QByteArray withChecksum(QByteArray bytes)
{
    std::vector<uint8_t> v(bytes.begin(), bytes.end());
    bytes.append(char(Uirt::checksum(v)));
    return bytes;
}

bool checksumOk(const QByteArray& command)
{
    unsigned sum = 0;
    for (char c : command)
        sum += quint8(c);
    return (sum & 0xFF) == 0;
}

} // namespace

UirtEmulator::UirtEmulator(QObject* parent)
    : QObject(parent)
    , m_pty(new PtyPeer)
{
    connect(m_pty.get(), &PtyPeer::bytesReceived, this, &UirtEmulator::onBytes);
}

UirtEmulator::~UirtEmulator() = default;

QList<QByteArray> UirtEmulator::takeCommands()
{
    QList<QByteArray> out = m_commands;
    m_commands.clear();
    return out;
}

bool UirtEmulator::waitForCommands(int count, int timeoutMs)
{
    return QTest::qWaitFor([this, count] { return m_commands.size() >= count; }, timeoutMs);
}

void UirtEmulator::setVersion(quint8 major, quint8 minor)
{
    m_major = major;
    m_minor = minor;
}

bool UirtEmulator::sendCode(const QByteArray& sixBytes)
{
    return m_pty && m_pty->write(sixBytes);
}

bool UirtEmulator::playRaw(int carrierHz, const QVector<int>& durationsUs)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(uint8_t(std::lround(Uirt::CarrierClockHz / carrierHz)));
    for (int us : durationsUs)
        Uirt::appendDuration(bytes, int(std::lround(double(us) / Uirt::DurationUnitUs)));
    bytes.push_back(uint8_t(0x80 | (Uirt::RawEndMark >> 8)));
    bytes.push_back(uint8_t(Uirt::RawEndMark & 0xFF));
    return m_pty && m_pty->write(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
}

void UirtEmulator::unplug()
{
    m_pty.reset();
}

void UirtEmulator::onBytes(const QByteArray& bytes)
{
    Q_UNUSED(bytes)
    m_pending += m_pty->takeReceived();
    while (!m_pending.isEmpty()) {
        const quint8 command = quint8(m_pending.at(0));
        int length = 2;
        if (command == Uirt::TransmitRaw) {
            if (m_pending.size() < 2)
                return;
            length = 3 + quint8(m_pending.at(1));
        }
        if (m_pending.size() < length)
            return;
        const QByteArray whole = m_pending.left(length);
        m_pending.remove(0, length);
        m_commands.append(whole);
        answer(whole);
        emit commandTaken(whole);
    }
}

void UirtEmulator::answer(const QByteArray& command)
{
    if (!checksumOk(command)) {
        m_pty->write(QByteArray(1, char(Uirt::ChecksumError)));
        return;
    }
    switch (quint8(command.at(0))) {
    case Uirt::GetVersion:
        if (!m_silent)
            m_pty->write(withChecksum(QByteArray().append(char(m_major)).append(char(m_minor))));
        break;
    case Uirt::SetModeUir:
    case Uirt::SetModeRaw:
        if (m_silent)
            break;
        m_mode = Mode(quint8(command.at(0)));
        m_pty->write(QByteArray(1, char(Uirt::Done)));
        emit modeChanged(m_mode);
        break;
    case Uirt::TransmitRaw:
        if (!m_silent)
            m_pty->write(QByteArray(1, char(m_transmitStatus)));
        break;
    default:
        m_pty->write(QByteArray(1, char(Uirt::CommandError)));
        break;
    }
}
