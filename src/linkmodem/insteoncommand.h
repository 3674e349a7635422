#pragma once

#include "insteonaddress.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

class QDataStream;
class QDebug;

// One Insteon device message: addresses, flag byte, the two command bytes and, for an
// extended message, its user data.
class InsteonCommand
{
public:
    InsteonCommand() = default;
    // A standard direct message to one device, as sent from the modem.
    static InsteonCommand direct(const InsteonAddress& to, uchar command1, uchar command2 = 0);

    InsteonAddress& toAddress() { return m_toAddress; }
    const InsteonAddress& toAddress() const { return m_toAddress; }
    InsteonAddress& fromAddress() { return m_fromAddress; }
    const InsteonAddress& fromAddress() const { return m_fromAddress; }
    uchar flags() const { return m_flags; }
    uchar command1() const { return m_command1; }
    uchar command2() const { return m_command2; }
    QByteArray data() const { return m_data; }

    void setFlags(uchar flags) { m_flags = flags; }
    void setFlags(uchar maxHops, uchar hopsLeft, bool extended, bool ack, bool allLink, bool broadcast);
    void setCommand1(uchar value) { m_command1 = value; }
    void setCommand2(uchar value) { m_command2 = value; }
    void setData(const QByteArray& data) { m_data = data; }
    void setExtended(bool extended);

    bool isAck() const;
    bool isNak() const;
    bool isExtended() const;
    bool isAllLink() const;
    bool isBroadcast() const;

    QString toString() const;

private:
    InsteonAddress m_toAddress;
    InsteonAddress m_fromAddress;
    uchar m_flags = 0;
    uchar m_command1 = 0;
    uchar m_command2 = 0;
    QByteArray m_data;
};

Q_DECLARE_METATYPE(InsteonCommand)
Q_DECLARE_METATYPE(InsteonCommand*)

QDataStream& operator<<(QDataStream& stream, const InsteonCommand& command);
QDataStream& operator>>(QDataStream& stream, InsteonCommand& command);
QDebug operator<<(QDebug debug, const InsteonCommand& command);
