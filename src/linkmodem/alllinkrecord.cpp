#include "alllinkrecord.h"

#include <QDataStream>
#include <QDebug>

AllLinkRecord::AllLinkRecord(QObject* parent)
    : QObject(parent)
{
}

AllLinkRecord::AllLinkRecord(const AllLinkRecord& other, QObject* parent)
    : QObject(parent)
    , m_flags(other.m_flags)
    , m_group(other.m_group)
    , m_address(other.m_address)
    , m_linkData1(other.m_linkData1)
    , m_linkData2(other.m_linkData2)
    , m_linkData3(other.m_linkData3)
{
}

void AllLinkRecord::setFlags(uchar value)
{
    if (m_flags == value)
        return;
    m_flags = value;
    emit flagChanged();
}

void AllLinkRecord::setGroup(uchar value)
{
    if (m_group == value)
        return;
    m_group = value;
    emit groupChanged();
}

void AllLinkRecord::setLinkData1(uchar value)
{
    if (m_linkData1 == value)
        return;
    m_linkData1 = value;
    emit linkData1Changed();
}

void AllLinkRecord::setLinkData2(uchar value)
{
    if (m_linkData2 == value)
        return;
    m_linkData2 = value;
    emit linkData2Changed();
}

void AllLinkRecord::setLinkData3(uchar value)
{
    if (m_linkData3 == value)
        return;
    m_linkData3 = value;
    emit linkData3Changed();
}

void AllLinkRecord::setInUse(bool inUse)
{
    setFlags(inUse ? uchar(m_flags | 0x80) : uchar(m_flags & ~0x80));
}

void AllLinkRecord::setController(bool controller)
{
    setFlags(controller ? uchar(m_flags | 0x40) : uchar(m_flags & ~0x40));
}

void AllLinkRecord::setHighWaterMark(bool highWaterMark)
{
    setFlags(highWaterMark ? uchar(m_flags & ~0x02) : uchar(m_flags | 0x02));
}

void AllLinkRecord::setLocation(uchar high, uchar low)
{
    m_locationHigh = high;
    m_locationLow = low;
}

void AllLinkRecord::setLocation(quint16 location)
{
    setLocation(uchar(location >> 8), uchar(location & 0xFF));
}

bool AllLinkRecord::fromByteArray(const QByteArray& bytes, int offset)
{
    if (offset < 0 || bytes.size() < offset + 8)
        return false;
    setFlags(uchar(bytes.at(offset)));
    setGroup(uchar(bytes.at(offset + 1)));
    m_address.fromByteArray(bytes, offset + 2);
    setLinkData1(uchar(bytes.at(offset + 5)));
    setLinkData2(uchar(bytes.at(offset + 6)));
    setLinkData3(uchar(bytes.at(offset + 7)));
    return true;
}

QByteArray& AllLinkRecord::appendTo(QByteArray& bytes) const
{
    bytes.append(char(m_flags));
    bytes.append(char(m_group));
    m_address.appendTo(bytes);
    bytes.append(char(m_linkData1));
    bytes.append(char(m_linkData2));
    bytes.append(char(m_linkData3));
    return bytes;
}

QDataStream& operator<<(QDataStream& stream, const AllLinkRecord& record)
{
    stream << quint8(record.flags()) << quint8(record.group()) << *record.address()
           << quint8(record.linkData1()) << quint8(record.linkData2()) << quint8(record.linkData3())
           << quint8(record.locationHigh()) << quint8(record.locationLow());
    return stream;
}

QDataStream& operator>>(QDataStream& stream, AllLinkRecord& record)
{
    quint8 flags = 0, group = 0, linkData1 = 0, linkData2 = 0, linkData3 = 0, high = 0, low = 0;
    stream >> flags >> group >> *record.address() >> linkData1 >> linkData2 >> linkData3 >> high >> low;
    record.setFlags(flags);
    record.setGroup(group);
    record.setLinkData1(linkData1);
    record.setLinkData2(linkData2);
    record.setLinkData3(linkData3);
    record.setLocation(high, low);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const AllLinkRecordPtr& record)
{
    if (record)
        stream << *record;
    else
        stream << AllLinkRecord();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, AllLinkRecordPtr& record)
{
    if (!record)
        record = AllLinkRecordPtr::create();
    return stream >> *record;
}

QDebug operator<<(QDebug debug, const AllLinkRecordPtr& record)
{
    QDebugStateSaver saver(debug);
    if (!record)
        return debug << "(null record)";
    debug.noquote().nospace() << QStringLiteral("(%1 f=%2, g=%3, ld1=%4, ld2=%5, ld3=%6)")
                                     .arg(record->address()->toString())
                                     .arg(int(record->flags()))
                                     .arg(int(record->group()))
                                     .arg(int(record->linkData1()))
                                     .arg(int(record->linkData2()))
                                     .arg(int(record->linkData3()));
    return debug;
}
