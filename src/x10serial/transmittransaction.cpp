#include "transmittransaction.h"

#include "x10serial.h"

#include <QDebug>

namespace
{
QByteArray packet(int first, int second)
{
    QByteArray out(2, char(0));
    out[0] = char(first);
    out[1] = char(second);
    return out;
}

int houseIndex(char house)
{
    const char upper = (house >= 'a' && house <= 'z') ? char(house - 'a' + 'A') : house;
    if (upper < 'A' || upper > 'P')
        return -1;
    return upper - 'A';
}
} // namespace

bool TransmitTransaction::addCommand(char house, quint8 unit, quint8 dims, X10Defs::X10Function f)
{
    const int h = houseIndex(house);
    QList<QByteArray> added;
    if (unit != 0) {
        if (h < 0 || unit > 16)
            return false;
        added << packet(0x04, (X10Defs::x10Codes[h] << 4) | X10Defs::x10Codes[unit - 1]);
    }
    if (h < 0 || int(f) < 0 || int(f) > 15)
        return false;
    const quint8 steps = qMin<quint8>(dims, 22);
    added << packet((steps << 3) | 0x06, (X10Defs::x10Codes[h] << 4) | int(f));
    m_packets << added;
    return true;
}

bool TransmitTransaction::addRaw(const QByteArray& packet)
{
    m_packets << packet;
    return true;
}

bool TransmitTransaction::sendNext()
{
    if (m_index >= m_packets.size())
        return false;
    m_transmit(m_packets.at(m_index));
    return true;
}

quint8 TransmitTransaction::checksum() const
{
    if (m_index >= m_packets.size())
        return 0;
    quint8 sum = 0;
    for (char c : m_packets.at(m_index))
        sum = quint8(sum + quint8(c));
    return sum;
}

void TransmitTransaction::start(std::function<void(const QByteArray&)> transmit, std::function<void()> done)
{
    m_transmit = std::move(transmit);
    m_done = std::move(done);
    if (sendNext()) {
        m_state = 1;
    } else {
        m_state = 0;
        m_done();
    }
}

void TransmitTransaction::receive(QByteArray& buffer)
{
    if (buffer.isEmpty())
        return;
    const quint8 first = quint8(buffer.at(0));
    switch (m_state) {
    case 0:
        qCDebug(x10serialLog).noquote() << "X10serial::Transmission::receive / ignoring" << buffer.toHex(' ');
        return;
    case 1:
        buffer.remove(0, 1);
        if (first == checksum()) {
            m_transmit(QByteArray(1, char(0x00)));
            m_state = 2;
        } else {
            sendNext();
        }
        return;
    case 2:
        buffer.remove(0, 1);
        if (first != 0x55)
            return;
        ++m_index;
        if (sendNext()) {
            m_state = 1;
        } else {
            m_state = 0;
            // Copies: the callback or done may end this transaction's life.
            auto callback = m_callback;
            auto done = m_done;
            m_callback = nullptr;
            if (callback)
                callback(true);
            done();
        }
        return;
    default:
        return;
    }
}
