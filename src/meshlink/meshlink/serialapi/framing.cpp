#include "meshlink/serialapi/framing.h"

#include "meshlink/transports/itransport.h"

#include <QDebug>

namespace Meshlink
{

Framing::Framing(QObject* parent)
    : QObject(parent)
{
}

void Framing::setTransport(ITransport* transport)
{
    if (transport == m_transport.data() && transport)
        return;
    if (m_transport)
        disconnect(m_transport.data(), &ITransport::receive, this, &Framing::onReceived);
    m_buffer.clear();
    m_transport = transport;
    if (m_transport)
        connect(m_transport.data(), &ITransport::receive, this, &Framing::onReceived);
}

quint8 Framing::checksum(const QByteArray& bytes, int from, int count)
{
    if (count < 0)
        count = bytes.size() - from;
    quint8 sum = 0xFF;
    for (int i = from; i < from + count && i < bytes.size(); ++i)
        sum ^= quint8(bytes.at(i));
    return sum;
}

bool Framing::send(FrameTypes type, QByteArray payload)
{
    if (!m_transport) {
        qDebug().noquote() << QStringLiteral("Meshlink::Framing::send / no transport registered.");
        return false;
    }
    if (payload.size() > MaxPayload) {
        qDebug().noquote() << QStringLiteral("Meshlink::Framing::send / data too long.");
        return false;
    }
    QByteArray bytes;
    bytes.append(char(type));
    if (type == SOF) {
        bytes.append(char(payload.size() + 1));
        bytes.append(payload);
        bytes.append(char(checksum(bytes, 1, -1)));
    }
    return m_transport->send(bytes);
}

bool Framing::send(FrameTypes type)
{
    return send(type, QByteArray());
}

void Framing::injectFrame(FrameTypes type, QByteArray payload)
{
    emit receive(type, payload);
}

void Framing::onReceived(QByteArray bytes)
{
    m_buffer.append(bytes);
    while (!m_buffer.isEmpty()) {
        if (!parseData())
            break;
    }
}

bool Framing::parseData()
{
    if (m_buffer.isEmpty())
        return false;
    const quint8 first = quint8(m_buffer.at(0));
    switch (first) {
    case ACK:
    case NAK:
    case CAN: {
        static const char* const names[] = { "ACK", "NAK", "CAN" };
        const int which = first == ACK ? 0 : first == NAK ? 1 : 2;
        qDebug().noquote()
            << QStringLiteral("Meshlink::FramingReceive / %1").arg(QLatin1String(names[which]));
        m_buffer.remove(0, 1);
        emit receive(FrameTypes(first), QByteArray());
        return true;
    }
    case SOF: {
        if (m_buffer.size() < 2)
            return false;
        const int len = quint8(m_buffer.at(1));
        if (m_buffer.size() < len + 2)
            return false;
        if (checksum(m_buffer, 1, len) != quint8(m_buffer.at(len + 1))) {
            qDebug().noquote() << QStringLiteral("Framing::parseData / checksum failed.");
            m_buffer.clear();
            return false;
        }
        const QByteArray payload = m_buffer.mid(2, len - 1);
        m_buffer.remove(0, len + 2);
        if (m_transport)
            m_transport->send(QByteArray(1, char(ACK)));
        emit receive(SOF, payload);
        return true;
    }
    default:
        qDebug().noquote() << QStringLiteral("Meshlink::Framing::parseData / unknown packet arrived.");
        m_buffer.clear();
        return true;
    }
}

} // namespace Meshlink
