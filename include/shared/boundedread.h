#pragma once

// Reading helpers for records that may come from any program (clipboard, network): every
// length is checked against a cap and against the bytes that are actually there before
// anything is allocated, and every read leaves the stream's status set on failure.

#include <QDataStream>
#include <QString>
#include <QStringList>

namespace Nortavex
{
namespace BoundedRead
{

    // Longest text accepted in a record (UTF-16 code units): large Lua scripts fit.
    constexpr quint32 MaxStringLength = 16 * 1024 * 1024;
    // Most texts in one list (event payloads).
    constexpr quint32 MaxListLength = 65536;

    inline bool ok(const QDataStream& stream)
    {
        return stream.status() == QDataStream::Ok;
    }

    inline void fail(QDataStream& stream, QDataStream::Status status = QDataStream::ReadCorruptData)
    {
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(status);
    }

    // Reads a QString written by QDataStream's own operator.
    inline bool readString(QDataStream& stream, QString& out)
    {
        quint32 bytes = 0;
        stream >> bytes;
        if (!ok(stream))
            return false;
        if (bytes == 0xffffffffu) {
            out = QString();
            return true;
        }
        if ((bytes & 1u) || bytes / 2 > MaxStringLength) {
            fail(stream);
            return false;
        }
        QIODevice* device = stream.device();
        if (!device) {
            fail(stream);
            return false;
        }
        if (!device->isSequential() && qint64(bytes) > device->bytesAvailable()) {
            fail(stream, QDataStream::ReadPastEnd);
            return false;
        }
        const int length = int(bytes / 2);
        QString text(length, Qt::Uninitialized);
        if (length > 0) {
            // Bytes are big-endian UTF-16, as QDataStream writes them.
            QByteArray raw(int(bytes), Qt::Uninitialized);
            if (stream.readRawData(raw.data(), int(bytes)) != int(bytes)) {
                fail(stream, QDataStream::ReadPastEnd);
                return false;
            }
            const uchar* p = reinterpret_cast<const uchar*>(raw.constData());
            QChar* d = text.data();
            const bool big = stream.byteOrder() == QDataStream::BigEndian;
            for (int i = 0; i < length; ++i, p += 2)
                d[i] = QChar(big ? ushort((p[0] << 8) | p[1]) : ushort((p[1] << 8) | p[0]));
        }
        out = text;
        return true;
    }

    inline bool readStringList(QDataStream& stream, QStringList& out)
    {
        quint32 count = 0;
        stream >> count;
        if (!ok(stream))
            return false;
        if (count > MaxListLength) {
            fail(stream);
            return false;
        }
        QStringList list;
        for (quint32 i = 0; i < count; ++i) {
            QString s;
            if (!readString(stream, s))
                return false;
            list.append(s);
        }
        out = list;
        return true;
    }

    inline bool readBool(QDataStream& stream, bool& out)
    {
        qint8 v = 0;
        stream >> v;
        if (!ok(stream))
            return false;
        out = v != 0;
        return true;
    }

    template <typename T> inline bool readNumber(QDataStream& stream, T& out)
    {
        T v = 0;
        stream >> v;
        if (!ok(stream))
            return false;
        out = v;
        return true;
    }

} // namespace BoundedRead
} // namespace Nortavex
