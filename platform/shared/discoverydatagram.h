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
    // Our queries are padded to this size: a back end answers only a query at least as long as
    // its answer, so that a forged sender address cannot turn it into an amplifier.
    static constexpr int PaddedQuerySize = 1200;

    quint8 type = 0;
    QString service;
    QString id;
    QString friendlyName;
    bool secure = false;
    qint32 port = 0;
    QStringList addresses;
    QByteArray padding; // queries only

    // A query whose encoding is PaddedQuerySize bytes long.
    void padQuery()
    {
        padding.clear();
        const int bare = encode().size() + 4; // the padding's own length field
        padding.fill('\0', qMax(0, PaddedQuerySize - bare));
    }

    QByteArray encode() const
    {
        QByteArray bytes;
        auto stream = makeStream(bytes, QIODevice::WriteOnly);
        *stream << Magic << Version << type << service;
        if (type == 1 && !padding.isEmpty())
            *stream << padding;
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
        if (type == 1 && !stream->atEnd())
            BoundedRead::readByteArray(*stream, padding);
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
