#include "insteonaddress.h"

#include <QDataStream>
#include <QDebug>
#include <QStringList>

InsteonAddress::InsteonAddress(uchar high, uchar middle, uchar low)
    : m_high(high)
    , m_middle(middle)
    , m_low(low)
{
}

void InsteonAddress::set(uchar high, uchar middle, uchar low)
{
    m_high = high;
    m_middle = middle;
    m_low = low;
}

bool InsteonAddress::operator==(const InsteonAddress& other) const
{
    return m_high == other.m_high && m_middle == other.m_middle && m_low == other.m_low;
}

bool InsteonAddress::fromString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return false;
    int values[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok, 16);
        if (!ok)
            return false;
    }
    // Only the low eight bits count: "1FF.00.00" is FF.00.00.
    set(uchar(values[0] & 0xFF), uchar(values[1] & 0xFF), uchar(values[2] & 0xFF));
    return true;
}

QString InsteonAddress::toString() const
{
    return QStringLiteral("%1.%2.%3")
        .arg(uint(m_high), 2, 16, QLatin1Char('0'))
        .arg(uint(m_middle), 2, 16, QLatin1Char('0'))
        .arg(uint(m_low), 2, 16, QLatin1Char('0'))
        .toUpper();
}

bool InsteonAddress::fromByteArray(const QByteArray& bytes, int offset)
{
    if (offset < 0 || bytes.size() < offset + 3)
        return false;
    set(uchar(bytes.at(offset)), uchar(bytes.at(offset + 1)), uchar(bytes.at(offset + 2)));
    return true;
}

QByteArray& InsteonAddress::appendTo(QByteArray& bytes) const
{
    bytes.append(char(m_high));
    bytes.append(char(m_middle));
    bytes.append(char(m_low));
    return bytes;
}

QDataStream& operator<<(QDataStream& stream, const InsteonAddress& address)
{
    stream << quint8(address.high()) << quint8(address.middle()) << quint8(address.low());
    return stream;
}

QDataStream& operator>>(QDataStream& stream, InsteonAddress& address)
{
    quint8 high = 0, middle = 0, low = 0;
    stream >> high >> middle >> low;
    address.set(high, middle, low);
    return stream;
}

QDebug operator<<(QDebug debug, const InsteonAddress& address)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << address.toString();
    return debug;
}
