#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

class QDataStream;
class QDebug;

// A three-byte Insteon device address, high byte first ("1A.2B.3C").
class InsteonAddress
{
public:
    InsteonAddress(uchar high = 0, uchar middle = 0, uchar low = 0);

    void set(uchar high, uchar middle, uchar low);
    uchar high() const { return m_high; }
    uchar middle() const { return m_middle; }
    uchar low() const { return m_low; }

    bool operator==(const InsteonAddress& other) const;
    bool operator!=(const InsteonAddress& other) const { return !(*this == other); }

    // Parses "HH.MM.LL" (hexadecimal parts); false leaves the address unchanged.
    bool fromString(const QString& text);
    QString toString() const;
    // Takes three bytes from offset; false (unchanged) when the array is too short.
    bool fromByteArray(const QByteArray& bytes, int offset);
    QByteArray& appendTo(QByteArray& bytes) const;

private:
    uchar m_high = 0;
    uchar m_middle = 0;
    uchar m_low = 0;
};

Q_DECLARE_METATYPE(InsteonAddress)
Q_DECLARE_METATYPE(InsteonAddress*)

QDataStream& operator<<(QDataStream& stream, const InsteonAddress& address);
QDataStream& operator>>(QDataStream& stream, InsteonAddress& address);
QDebug operator<<(QDebug debug, const InsteonAddress& address);
