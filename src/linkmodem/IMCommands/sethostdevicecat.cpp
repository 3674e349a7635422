#include "IMCommands/sethostdevicecat.h"

SetHostDeviceCat::SetHostDeviceCat(QObject* parent)
    : IIMCommand(parent)
{
}

void SetHostDeviceCat::setDeviceCat(uchar value)
{
    if (m_deviceCat == value)
        return;
    m_deviceCat = value;
    emit deviceCatChanged();
}

void SetHostDeviceCat::setDeviceSubCat(uchar value)
{
    if (m_deviceSubCat == value)
        return;
    m_deviceSubCat = value;
    emit deviceSubCatChanged();
}

void SetHostDeviceCat::setFirmwareVersion(uchar value)
{
    if (m_firmwareVersion == value)
        return;
    m_firmwareVersion = value;
    emit firmwareVersionChanged();
}

int SetHostDeviceCat::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setDeviceCat(byteAt(frame, 2));
    setDeviceSubCat(byteAt(frame, 3));
    setFirmwareVersion(byteAt(frame, 4));
    m_ack = frame.at(5) == Ack;
    return Length;
}

QByteArray SetHostDeviceCat::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    bytes.append(char(m_deviceCat));
    bytes.append(char(m_deviceSubCat));
    bytes.append(char(m_firmwareVersion));
    return bytes;
}
