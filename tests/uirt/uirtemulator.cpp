#include "uirtemulator.h"

#include "ptypeer.h"
#include "uirt/uirtprotocol.h"

#include <QMutexLocker>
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

QByteArray rawTrain(int carrierHz, const QVector<int>& durationsUs)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(uint8_t(std::lround(Uirt::CarrierClockHz / carrierHz)));
    for (int us : durationsUs)
        Uirt::appendDuration(bytes, int(std::lround(double(us) / Uirt::DurationUnitUs)));
    bytes.push_back(uint8_t(0x80 | (Uirt::RawEndMark >> 8)));
    bytes.push_back(uint8_t(Uirt::RawEndMark & 0xFF));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

} // namespace

UirtEmulator::UirtEmulator(QObject* parent)
    : QObject(parent)
{
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_pty = new PtyPeer(m_context);
            m_portName = m_pty->slaveName();
            connect(m_pty, &PtyPeer::bytesReceived, m_context, [this] { onBytes(); });
        },
        Qt::BlockingQueuedConnection);
}

UirtEmulator::~UirtEmulator()
{
    QMetaObject::invokeMethod(
        m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QList<QByteArray> UirtEmulator::commands() const
{
    QMutexLocker lock(&m_mutex);
    return m_commands;
}

QList<QByteArray> UirtEmulator::takeCommands()
{
    QMutexLocker lock(&m_mutex);
    QList<QByteArray> out = m_commands;
    m_commands.clear();
    return out;
}

bool UirtEmulator::waitForCommands(int count, int timeoutMs)
{
    return QTest::qWaitFor([this, count] { return commands().size() >= count; }, timeoutMs);
}

void UirtEmulator::setLearnTrain(int carrierHz, const QVector<int>& durationsUs)
{
    QMutexLocker lock(&m_mutex);
    m_learnCarrier = carrierHz;
    m_learnTrain = durationsUs;
}

bool UirtEmulator::write(const QByteArray& bytes)
{
    bool ok = false;
    QMetaObject::invokeMethod(
        m_context, [this, bytes, &ok] { ok = m_pty && m_pty->write(bytes); }, Qt::BlockingQueuedConnection);
    return ok;
}

bool UirtEmulator::sendCode(const QByteArray& sixBytes)
{
    return write(sixBytes);
}

bool UirtEmulator::playRaw(int carrierHz, const QVector<int>& durationsUs)
{
    return write(rawTrain(carrierHz, durationsUs));
}

void UirtEmulator::unplug()
{
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_pty;
            m_pty = nullptr;
        },
        Qt::BlockingQueuedConnection);
}

// On the device's thread.
void UirtEmulator::onBytes()
{
    if (!m_pty)
        return;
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
        {
            QMutexLocker lock(&m_mutex);
            m_commands.append(whole);
        }
        answer(whole);
    }
}

// On the device's thread.
void UirtEmulator::answer(const QByteArray& command)
{
    if (!checksumOk(command)) {
        m_pty->write(QByteArray(1, char(Uirt::ChecksumError)));
        return;
    }
    if (m_silent)
        return;
    switch (quint8(command.at(0))) {
    case Uirt::GetVersion:
        m_pty->write(withChecksum(QByteArray().append(char(1)).append(char(7))));
        break;
    case Uirt::SetModeUir:
    case Uirt::SetModeRaw: {
        m_mode = quint8(command.at(0));
        QByteArray reply(1, char(Uirt::Done));
        QMutexLocker lock(&m_mutex);
        if (m_mode == Raw && !m_learnTrain.isEmpty())
            reply += rawTrain(m_learnCarrier, m_learnTrain);
        lock.unlock();
        m_pty->write(reply);
        emit modeChanged(m_mode);
        break;
    }
    case Uirt::TransmitRaw:
        m_pty->write(QByteArray(1, char(m_transmitStatus.load())));
        break;
    default:
        m_pty->write(QByteArray(1, char(Uirt::CommandError)));
        break;
    }
}
