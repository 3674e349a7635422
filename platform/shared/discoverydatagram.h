#pragma once

// Discovery datagrams, shared by ZandorDetection and BackendAnnouncer (not installed).

#include "shared/boundedread.h"
#include "shared/streamhelpers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Nortavex
{

struct DiscoveryDatagram {
    static constexpr quint32 Magic = 0x5a445343; // marks our datagrams among others on the port
    static constexpr quint8 Version = 1;

    quint8 type = 0;
    QString service;
    QString id;
    QString friendlyName;
    bool secure = false;
    qint32 port = 0;
    QStringList addresses;

    QByteArray encode() const
    {
        QByteArray bytes;
        auto stream = makeStream(bytes, QIODevice::WriteOnly);
        *stream << Magic << Version << type << service;
        if (type != 1)
            *stream << id;
        if (type == 2)
            *stream << friendlyName << secure << port << addresses;
        return bytes;
    }

    // False for anything that is not a well-formed datagram of ours.
    bool decode(const QByteArray& datagram)
    {
        QByteArray copy = datagram;
        auto stream = makeStream(copy, QIODevice::ReadOnly);
        quint32 magic = 0;
        quint8 version = 0;
        *stream >> magic >> version >> type;
        BoundedRead::readString(*stream, service);
        if (stream->status() != QDataStream::Ok || magic != Magic || version != Version)
            return false;
        if (type < 1 || type > 3)
            return false;
        if (type != 1)
            BoundedRead::readString(*stream, id);
        if (type == 2) {
            BoundedRead::readString(*stream, friendlyName);
            BoundedRead::readBool(*stream, secure);
            *stream >> port;
            BoundedRead::readStringList(*stream, addresses);
        }
        return stream->status() == QDataStream::Ok && stream->atEnd();
    }
};

} // namespace Nortavex
