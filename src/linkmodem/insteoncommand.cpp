#include "insteoncommand.h"

#include <QDataStream>
#include <QDebug>

namespace
{
const uchar ExtendedBit = 0x10;
const uchar AckBit = 0x20;
const uchar AllLinkBit = 0x40;
const uchar BroadcastBit = 0x80;
}

InsteonCommand InsteonCommand::direct(const InsteonAddress& to, uchar command1, uchar command2)
{
    InsteonCommand command;
    command.toAddress() = to;
    command.setFlags(3, 3, false, false, false, false);
    command.setCommand1(command1);
    command.setCommand2(command2);
    return command;
}

void InsteonCommand::setFlags(
    uchar maxHops, uchar hopsLeft, bool extended, bool ack, bool allLink, bool broadcast)
{
    uchar flags = uchar(maxHops | (hopsLeft << 2));
    if (extended)
        flags |= ExtendedBit;
    if (ack)
        flags |= AckBit;
    if (allLink)
        flags |= AllLinkBit;
    if (broadcast)
        flags |= BroadcastBit;
    m_flags = flags;
}

void InsteonCommand::setExtended(bool extended)
{
    if (extended)
        m_flags |= ExtendedBit;
    else
        m_flags &= uchar(~ExtendedBit);
}

bool InsteonCommand::isAck() const
{
    return !(m_flags & BroadcastBit) && (m_flags & AckBit);
}

bool InsteonCommand::isNak() const
{
    return (m_flags & BroadcastBit) && (m_flags & AckBit);
}

bool InsteonCommand::isExtended() const
{
    return m_flags & ExtendedBit;
}

bool InsteonCommand::isAllLink() const
{
    return m_flags & AllLinkBit;
}

bool InsteonCommand::isBroadcast() const
{
    // The message type is bits 7-5 alone: an extended broadcast (0x90) is a broadcast too.
    return (m_flags & 0xE0) == 0x80;
}

QString InsteonCommand::toString() const
{
    QString kind = isExtended() ? QStringLiteral("E") : QStringLiteral("S");
    if (isAllLink())
        kind += QLatin1Char('A');
    else if (isBroadcast())
        kind += QLatin1Char('B');
    else
        kind += QLatin1Char('D');
    return QStringLiteral("InsteonCommand %6 - from=%5 to=%1, c1=%2, c2=%3, data=%4, ack=%7")
        .arg(m_toAddress.toString())
        .arg(uint(m_command1), 2, 16, QLatin1Char('0'))
        .arg(uint(m_command2), 2, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(m_data.toHex()))
        .arg(m_fromAddress.toString())
        .arg(kind)
        .arg(isAck() ? QStringLiteral("1") : QStringLiteral("0"));
}

QDataStream& operator<<(QDataStream& stream, const InsteonCommand& command)
{
    stream << command.toAddress() << command.fromAddress() << quint8(command.flags())
           << quint8(command.command1()) << quint8(command.command2()) << command.data();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, InsteonCommand& command)
{
    quint8 flags = 0, command1 = 0, command2 = 0;
    QByteArray data;
    stream >> command.toAddress() >> command.fromAddress() >> flags >> command1 >> command2 >> data;
    command.setFlags(flags);
    command.setCommand1(command1);
    command.setCommand2(command2);
    command.setData(data);
    return stream;
}

QDebug operator<<(QDebug debug, const InsteonCommand& command)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << command.toString();
    return debug;
}
