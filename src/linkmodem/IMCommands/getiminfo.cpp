#include "IMCommands/getiminfo.h"
#include "linkmodemlogging.h"

#include <QDebug>

GetIMInfo::GetIMInfo(QObject* parent)
    : IIMCommand(parent)
{
}

int GetIMInfo::parse(const QByteArray& frame)
{
    const int refusal = queryRefusal(frame, Length);
    if (refusal >= 0) {
        if (refusal > 0)
            m_ack = false;
        return refusal;
    }
    if (frame.size() < Length)
        return 0;
    if (frame.at(8) == Nak) {
        m_ack = false;
        return Length;
    }
    if (frame.at(8) != Ack) {
        qCDebug(lcLinkmodem) << "GetIMInfo::parse / failed to find EOM.";
        return -1;
    }
    m_ack = true;
    m_address.fromByteArray(frame, 2);
    m_deviceCat = byteAt(frame, 5);
    m_deviceSubCat = byteAt(frame, 6);
    m_firmware = byteAt(frame, 7);
    return Length;
}

int GetIMInfo::parseRefusal(const QByteArray& frame)
{
    const int refusal = quietQueryRefusal(frame, Length);
    if (refusal > 0)
        m_ack = false;
    return refusal;
}

QByteArray GetIMInfo::toByteArray() const
{
    QByteArray bytes;
    bytes.append(StartOfMessage);
    bytes.append(char(Code));
    return bytes;
}
