#include "powerfailuretransaction.h"

#include "x10serial.h"

#include <QDebug>

PowerFailureTransaction::PowerFailureTransaction(std::function<QDateTime()> now)
    : m_now(std::move(now))
{
}

QByteArray PowerFailureTransaction::clockPacket(const QDateTime& time)
{
    const QTime t = time.time();
    const QDate d = time.date();
    const int yearDay = d.dayOfYear();
    QByteArray packet;
    packet.append(char(0x9B));
    packet.append(char(t.second()));
    packet.append(char(t.minute() + ((t.hour() % 2) ? 60 : 0)));
    packet.append(char(t.hour() / 2));
    packet.append(char(yearDay & 0xFF));
    // Bit 7 carries bit 8 of the year day; bits 0-6 one bit for the weekday, Monday first.
    packet.append(char(((yearDay >> 8) & 1) << 7 | (1 << (d.dayOfWeek() - 1))));
    packet.append(char(0x60));
    return packet;
}

void PowerFailureTransaction::start(
    std::function<void(const QByteArray&)> transmit, std::function<void()> done)
{
    m_transmit = std::move(transmit);
    m_done = std::move(done);
}

void PowerFailureTransaction::receive(QByteArray& buffer)
{
    if (buffer.isEmpty())
        return;
    switch (m_state) {
    case 0:
        while (!buffer.isEmpty()) {
            const quint8 byte = quint8(buffer.at(0));
            buffer.remove(0, 1);
            if (byte != 0xA5) {
                qCDebug(x10serialLog) << "PowerFailureTransaction::receive / unexpected data.";
                m_done();
                return;
            }
        }
        m_state = 1;
        m_transmit(clockPacket(m_now()));
        return;
    case 1: {
        const quint8 byte = quint8(buffer.at(0));
        buffer.remove(0, 1);
        qCDebug(x10serialLog) << "PowerFailureTransaction::receive / checksum received:" << byte;
        m_state = 2;
        m_transmit(QByteArray(1, char(0x00)));
        return;
    }
    default: {
        const quint8 byte = quint8(buffer.at(0));
        buffer.remove(0, 1);
        qCDebug(x10serialLog) << "PowerFailureTransaction::receive / interface ready:" << byte;
        m_state = 0;
        m_done();
        return;
    }
    }
}
