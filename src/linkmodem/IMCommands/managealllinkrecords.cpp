#include "IMCommands/managealllinkrecords.h"

ManageAllLinkRecords::ManageAllLinkRecords(QObject* parent)
    : IIMCommand(parent)
{
}

void ManageAllLinkRecords::setControlCode(ControlCodes value)
{
    if (m_controlCode == value)
        return;
    m_controlCode = value;
    emit controlCodeChanged();
}

void ManageAllLinkRecords::setFlags(uchar value)
{
    if (m_flags == value)
        return;
    m_flags = value;
    emit flagsChanged();
}

void ManageAllLinkRecords::setGroup(uchar value)
{
    if (m_group == value)
        return;
    m_group = value;
    emit groupChanged();
}

void ManageAllLinkRecords::setLinkData1(uchar value)
{
    if (m_linkData1 == value)
        return;
    m_linkData1 = value;
    emit linkData1Changed();
}

void ManageAllLinkRecords::setLinkData2(uchar value)
{
    if (m_linkData2 == value)
        return;
    m_linkData2 = value;
    emit linkData2Changed();
}

void ManageAllLinkRecords::setLinkData3(uchar value)
{
    if (m_linkData3 == value)
        return;
    m_linkData3 = value;
    emit linkData3Changed();
}

int ManageAllLinkRecords::parse(const QByteArray& frame)
{
    if (frame.size() < Length)
        return 0;
    setControlCode(ControlCodes(byteAt(frame, 2)));
    setFlags(byteAt(frame, 3));
    setGroup(byteAt(frame, 4));
    m_address.fromByteArray(frame, 5);
    setLinkData1(byteAt(frame, 8));
    setLinkData2(byteAt(frame, 9));
    setLinkData3(byteAt(frame, 10));
    m_ack = frame.at(11) == Ack;
    return Length;
}

QByteArray ManageAllLinkRecords::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    bytes.append(char(m_controlCode & 0xFF));
    bytes.append(char(m_flags));
    bytes.append(char(m_group));
    m_address.appendTo(bytes);
    bytes.append(char(m_linkData1));
    bytes.append(char(m_linkData2));
    bytes.append(char(m_linkData3));
    return bytes;
}
