#include "IMCommands/alllinkingcompleted.h"

AllLinkingCompleted::AllLinkingCompleted(QObject* parent)
    : IIMCommand(parent)
{
}

void AllLinkingCompleted::setLinkCode(uchar value)
{
    if (m_linkCode == value)
        return;
    m_linkCode = value;
    emit linkCodeChanged();
}

void AllLinkingCompleted::setGroup(uchar value)
{
    if (m_group == value)
        return;
    m_group = value;
    emit groupChanged();
}

void AllLinkingCompleted::setDeviceCat(uchar value)
{
    if (m_deviceCat == value)
        return;
    m_deviceCat = value;
    emit deviceCatChanged();
}

void AllLinkingCompleted::setDeviceSubCat(uchar value)
{
    if (m_deviceSubCat == value)
        return;
    m_deviceSubCat = value;
    emit deviceSubCatChanged();
}

void AllLinkingCompleted::setFirmware(uchar value)
{
    if (m_firmware == value)
        return;
    m_firmware = value;
    emit firmwareChanged();
}

int AllLinkingCompleted::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setLinkCode(byteAt(frame, 2));
    setGroup(byteAt(frame, 3));
    setDeviceCat(byteAt(frame, 7));
    setDeviceSubCat(byteAt(frame, 8));
    setFirmware(byteAt(frame, 9));
    m_address.fromByteArray(frame, 4);
    return Length;
}

QByteArray AllLinkingCompleted::toByteArray() const
{
    return QByteArray();
}
