#pragma once

#include "alllinkrecord.h"
#include "insteonaddress.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <array>

class QDataStream;

// What is known about one Insteon device behind the modem.
class InsteonDevice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uchar deviceCat READ deviceCat CONSTANT)
    Q_PROPERTY(uchar deviceSubCat READ deviceSubCat CONSTANT)
    Q_PROPERTY(int engine READ engine CONSTANT)
    Q_PROPERTY(QString address READ addressText CONSTANT)
public:
    static const int HistorySize = 25;
    static const int AveragedSlots = 24;

    InsteonDevice();
    explicit InsteonDevice(const InsteonAddress& address, QObject* parent = nullptr);

    InsteonAddress address() const { return m_address; }
    QString addressText() const { return m_address.toString(); }
    uchar deviceCat() const { return m_deviceCat; }
    uchar deviceSubCat() const { return m_deviceSubCat; }
    uchar firmware() const { return m_firmware; }
    int engine() const { return m_engine; }
    QString name() const { return m_name; }
    bool isInitialized() const { return m_initialized; }

    void setCategory(uchar deviceCat, uchar deviceSubCat);
    void setFirmware(uchar firmware) { m_firmware = firmware; }
    void setEngine(int engine) { m_engine = engine; }
    void setName(const QString& name) { m_name = name; }
    void setInitialized(bool initialized) { m_initialized = initialized; }

    QList<AllLinkRecordPtr>& allLinks() { return m_allLinks; }
    const QList<AllLinkRecordPtr>& allLinks() const { return m_allLinks; }

    void incrementTransmitCount() { ++m_transmitCount; }
    void incrementReceiveCount() { ++m_receiveCount; }
    qint64 transmitCount() const { return m_transmitCount; }
    qint64 receiveCount() const { return m_receiveCount; }

    // Pushes one round-trip duration into the history (slot 0 newest).
    void addDuration(int ms);
    // Average round trip over the recorded durations; -1 while none is recorded.
    qint64 responseTime() const;
    // Front-end copy of the back end's figures; true when any of them changed.
    bool setStatistics(qint64 transmit, qint64 receive, qint64 responseTime);

    QString toString() const;

private:
    // Stream forms need the address writable.
    friend QDataStream& operator>>(QDataStream& stream, InsteonDevice& device);

    InsteonAddress m_address;
    uchar m_deviceCat = 0;
    uchar m_deviceSubCat = 0;
    uchar m_firmware = 0;
    int m_engine = -1;
    QString m_name;
    QList<AllLinkRecordPtr> m_allLinks;
    bool m_initialized = false;
    qint64 m_transmitCount = 0;
    qint64 m_receiveCount = 0;
    std::array<qint64, HistorySize> m_history;
};

typedef QSharedPointer<InsteonDevice> InsteonDevicePtr;
Q_DECLARE_METATYPE(InsteonDevicePtr)

QDataStream& operator<<(QDataStream& stream, const InsteonDevice& device);
QDataStream& operator>>(QDataStream& stream, InsteonDevice& device);
QDataStream& operator<<(QDataStream& stream, const InsteonDevicePtr& device);
QDataStream& operator>>(QDataStream& stream, InsteonDevicePtr& device);
