#include "insteondevice.h"

#include <QDataStream>

InsteonDevice::InsteonDevice()
    : InsteonDevice(InsteonAddress(), nullptr)
{
}

InsteonDevice::InsteonDevice(const InsteonAddress& address, QObject* parent)
    : QObject(parent)
    , m_address(address)
{
    m_history.fill(-1);
}

void InsteonDevice::setCategory(uchar deviceCat, uchar deviceSubCat)
{
    m_deviceCat = deviceCat;
    m_deviceSubCat = deviceSubCat;
}

void InsteonDevice::addDuration(int ms)
{
    for (int i = HistorySize - 1; i > 0; --i)
        m_history[i] = m_history[i - 1];
    m_history[0] = qint64(ms);
}

qint64 InsteonDevice::responseTime() const
{
    // Slots never filled hold -1; counting them would drag a single 250 ms sample down to
    // about 9 ms, so only recorded durations are averaged.
    qint64 sum = 0;
    int count = 0;
    for (int i = 0; i < AveragedSlots; ++i) {
        if (m_history[i] < 0)
            continue;
        sum += m_history[i];
        ++count;
    }
    return count ? sum / count : -1;
}

bool InsteonDevice::setStatistics(qint64 transmit, qint64 receive, qint64 responseTime)
{
    bool changed = false;
    if (m_transmitCount != transmit) {
        m_transmitCount = transmit;
        changed = true;
    }
    if (m_receiveCount != receive) {
        m_receiveCount = receive;
        changed = true;
    }
    if (m_history[0] != responseTime) {
        for (int i = 0; i < AveragedSlots; ++i)
            m_history[i] = responseTime;
        changed = true;
    }
    return changed;
}

QString InsteonDevice::toString() const
{
    return QStringLiteral("CAT=%1:%2, Firmware=%3, Engine=%4, Address=%5")
        .arg(int(m_deviceCat))
        .arg(int(m_deviceSubCat))
        .arg(int(m_firmware))
        .arg(m_engine)
        .arg(m_address.toString());
}

QDataStream& operator<<(QDataStream& stream, const InsteonDevice& device)
{
    stream << device.address() << quint8(device.deviceCat()) << quint8(device.deviceSubCat()) << device.name()
           << quint8(device.firmware()) << qint32(device.engine()) << qint32(device.allLinks().size());
    for (const AllLinkRecordPtr& record : device.allLinks())
        stream << record;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, InsteonDevice& device)
{
    quint8 deviceCat = 0, deviceSubCat = 0, firmware = 0;
    QString name;
    qint32 engine = -1, count = 0;
    stream >> device.m_address >> deviceCat >> deviceSubCat >> name >> firmware >> engine >> count;
    device.setCategory(deviceCat, deviceSubCat);
    device.setName(name);
    device.setFirmware(firmware);
    device.setEngine(engine);
    device.allLinks().clear();
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        AllLinkRecordPtr record = AllLinkRecordPtr::create();
        stream >> *record;
        if (stream.status() != QDataStream::Ok)
            break;
        device.allLinks().append(record);
    }
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const InsteonDevicePtr& device)
{
    if (device)
        stream << *device;
    else
        stream << InsteonDevice();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, InsteonDevicePtr& device)
{
    if (!device)
        device = InsteonDevicePtr::create();
    return stream >> *device;
}
