#pragma once

#include "insteonaddress.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>

class QDataStream;
class QDebug;

// One record of a link table, the modem's or a device's.
class AllLinkRecord : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uchar flags READ flags WRITE setFlags NOTIFY flagChanged)
    Q_PROPERTY(uchar group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(uchar linkData1 READ linkData1 WRITE setLinkData1 NOTIFY linkData1Changed)
    Q_PROPERTY(uchar linkData2 READ linkData2 WRITE setLinkData2 NOTIFY linkData2Changed)
    Q_PROPERTY(uchar linkData3 READ linkData3 WRITE setLinkData3 NOTIFY linkData3Changed)
    Q_PROPERTY(InsteonAddress* address READ address)
public:
    explicit AllLinkRecord(QObject* parent = nullptr);
    // Copies flags, group, address and link data; the location starts at zero.
    AllLinkRecord(const AllLinkRecord& other, QObject* parent);

    uchar flags() const { return m_flags; }
    uchar group() const { return m_group; }
    InsteonAddress* address() { return &m_address; }
    const InsteonAddress* address() const { return &m_address; }
    uchar linkData1() const { return m_linkData1; }
    uchar linkData2() const { return m_linkData2; }
    uchar linkData3() const { return m_linkData3; }

    void setFlags(uchar value);
    void setGroup(uchar value);
    void setLinkData1(uchar value);
    void setLinkData2(uchar value);
    void setLinkData3(uchar value);

    bool isInUse() const { return m_flags & 0x80; }
    void setInUse(bool inUse);
    bool isController() const { return m_flags & 0x40; }
    void setController(bool controller);
    bool isHighWaterMark() const { return !(m_flags & 0x02); }
    void setHighWaterMark(bool highWaterMark);

    uchar locationHigh() const { return m_locationHigh; }
    uchar locationLow() const { return m_locationLow; }
    quint16 location() const { return quint16((m_locationHigh << 8) | m_locationLow); }
    void setLocation(uchar high, uchar low);
    void setLocation(quint16 location);

    // The 8-byte record form: flags, group, address (3), link data 1-3.
    bool fromByteArray(const QByteArray& bytes, int offset);
    QByteArray& appendTo(QByteArray& bytes) const;

signals:
    void flagChanged();
    void groupChanged();
    void linkData1Changed();
    void linkData2Changed();
    void linkData3Changed();

private:
    uchar m_flags = 0;
    uchar m_group = 0;
    InsteonAddress m_address;
    uchar m_linkData1 = 0;
    uchar m_linkData2 = 0;
    uchar m_linkData3 = 0;
    uchar m_locationHigh = 0;
    uchar m_locationLow = 0;
};

typedef QSharedPointer<AllLinkRecord> AllLinkRecordPtr;
Q_DECLARE_METATYPE(AllLinkRecordPtr)

QDataStream& operator<<(QDataStream& stream, const AllLinkRecord& record);
QDataStream& operator>>(QDataStream& stream, AllLinkRecord& record);
QDataStream& operator<<(QDataStream& stream, const AllLinkRecordPtr& record);
QDataStream& operator>>(QDataStream& stream, AllLinkRecordPtr& record);
QDebug operator<<(QDebug debug, const AllLinkRecordPtr& record);
