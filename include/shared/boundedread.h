#pragma once

// Reading helpers for records that may come from any program (clipboard, network): every
// length is checked against a cap and against the bytes that are actually there before
// anything is allocated, and every read leaves the stream's status set on failure.

#include <QByteArray>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <initializer_list>
#include <type_traits>

namespace Nortavex
{
namespace BoundedRead
{

    // Longest text accepted in a record (UTF-16 code units): large Lua scripts fit.
    constexpr quint32 MaxStringLength = 16 * 1024 * 1024;
    // Most texts in one list (event payloads).
    constexpr quint32 MaxListLength = 65536;
    // Deepest nesting of lists and maps inside one value: each level is a few bytes on the wire
    // but a stack frame here.
    constexpr int MaxVariantDepth = 16;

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

    // Reads a QByteArray written by QDataStream's own operator.
    inline bool readByteArray(QDataStream& stream, QByteArray& out)
    {
        quint32 length = 0;
        stream >> length;
        if (!ok(stream))
            return false;
        if (length == 0xffffffffu) {
            out = QByteArray();
            return true;
        }
        QIODevice* device = stream.device();
        if (!device || length > 0x7fffffffu
            || (!device->isSequential() && qint64(length) > device->bytesAvailable())) {
            fail(stream, QDataStream::ReadPastEnd);
            return false;
        }
        QByteArray bytes(int(length), Qt::Uninitialized);
        if (length > 0 && stream.readRawData(bytes.data(), int(length)) != int(length)) {
            fail(stream, QDataStream::ReadPastEnd);
            return false;
        }
        out = bytes;
        return true;
    }

    // An element count read from the stream: each element takes at least `minimumBytes`, so a
    // count the remaining bytes cannot hold is refused before anything is allocated.
    inline bool readCount(QDataStream& stream, quint32 minimumBytes, quint32& count)
    {
        stream >> count;
        if (!ok(stream))
            return false;
        QIODevice* device = stream.device();
        if (!device || count > MaxListLength
            || (!device->isSequential() && qint64(count) * minimumBytes > device->bytesAvailable())) {
            fail(stream);
            return false;
        }
        return true;
    }

    bool readVariant(QDataStream& stream, QVariant& out, int depth = 0);

    inline bool readVariantList(QDataStream& stream, QVariantList& out, int depth = 0)
    {
        quint32 count = 0;
        // A variant takes at least its type and null flag.
        if (depth > MaxVariantDepth || !readCount(stream, 5, count)) {
            fail(stream);
            return false;
        }
        QVariantList list;
        for (quint32 i = 0; i < count; ++i) {
            QVariant value;
            if (!readVariant(stream, value, depth + 1))
                return false;
            list.append(value);
        }
        out = list;
        return true;
    }

    inline bool readVariantMap(QDataStream& stream, QVariantMap& out, int depth = 0)
    {
        quint32 count = 0;
        if (depth > MaxVariantDepth || !readCount(stream, 4 + 5, count)) {
            fail(stream);
            return false;
        }
        QVariantMap map;
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            QVariant value;
            if (!readString(stream, key) || !readVariant(stream, value, depth + 1))
                return false;
            map.insert(key, value);
        }
        out = map;
        return true;
    }

    // Reads a QVariant written by QDataStream's own operator, for the kinds of value that settings
    // and channel records carry (numbers, texts, byte arrays, lists and maps of them). Qt's own
    // reader would create any registered type by name and trust every count inside; anything
    // else here is refused.
    inline bool readVariant(QDataStream& stream, QVariant& out, int depth)
    {
        quint32 type = 0;
        qint8 isNull = 0;
        stream >> type >> isNull;
        if (!ok(stream))
            return false;
        switch (type) {
        case QMetaType::UnknownType:
            out = QVariant();
            return true;
        case QMetaType::Bool: {
            bool v = false;
            if (!readBool(stream, v))
                return false;
            out = v;
            return true;
        }
        case QMetaType::Int: {
            qint32 v = 0;
            if (!readNumber(stream, v))
                return false;
            out = int(v);
            return true;
        }
        case QMetaType::UInt: {
            quint32 v = 0;
            if (!readNumber(stream, v))
                return false;
            out = uint(v);
            return true;
        }
        case QMetaType::LongLong: {
            qint64 v = 0;
            if (!readNumber(stream, v))
                return false;
            out = qlonglong(v);
            return true;
        }
        case QMetaType::ULongLong: {
            quint64 v = 0;
            if (!readNumber(stream, v))
                return false;
            out = qulonglong(v);
            return true;
        }
        case QMetaType::Double: {
            double v = 0;
            if (!readNumber(stream, v))
                return false;
            out = v;
            return true;
        }
        case QMetaType::Float: {
            float v = 0;
            if (!readNumber(stream, v))
                return false;
            out = v;
            return true;
        }
        case QMetaType::QString: {
            QString v;
            if (!readString(stream, v))
                return false;
            out = v;
            return true;
        }
        case QMetaType::QStringList: {
            QStringList v;
            if (!readStringList(stream, v))
                return false;
            out = v;
            return true;
        }
        case QMetaType::QByteArray: {
            QByteArray v;
            if (!readByteArray(stream, v))
                return false;
            out = v;
            return true;
        }
        case QMetaType::QVariantList: {
            QVariantList v;
            if (!readVariantList(stream, v, depth))
                return false;
            out = v;
            return true;
        }
        case QMetaType::QVariantMap: {
            QVariantMap v;
            if (!readVariantMap(stream, v, depth))
                return false;
            out = v;
            return true;
        }
        default:
            fail(stream);
            return false;
        }
    }

    // ---- any value a peer sends: one reader for the engine and every plug-in -------------------
    //
    // Qt's own container readers reserve room for the announced element count before reading
    // any element: a count of 2^31 - 1 in a few bytes throws std::bad_alloc. These read element by
    // element after checking the count against the bytes that remain (each element takes at least
    // its smallest encoding), and leave the stream's status set and the value untouched on failure.
    //
    //     if (!BoundedRead::readValues(in, name, ports))
    //         qCWarning(lcX) << "X::inbound / message" << msgId << "does not decode";

    // Fewest bytes one value of T takes in a stream: its size for numbers, the length field for
    // texts, byte arrays and containers, one byte for anything else.
    template <typename T, typename = void> struct MinimumBytes {
        static constexpr quint32 value = 1;
    };
    template <typename T>
    struct MinimumBytes<T, std::enable_if_t<std::is_arithmetic<T>::value || std::is_enum<T>::value>> {
        static constexpr quint32 value = std::is_same<T, bool>::value ? 1 : quint32(sizeof(T));
    };
    template <> struct MinimumBytes<QString> {
        static constexpr quint32 value = 4;
    };
    template <> struct MinimumBytes<QByteArray> {
        static constexpr quint32 value = 4;
    };
    template <> struct MinimumBytes<QStringList> {
        static constexpr quint32 value = 4;
    };
    template <typename T> struct MinimumBytes<QList<T>> {
        static constexpr quint32 value = 4;
    };
    template <typename T> struct MinimumBytes<QVector<T>> {
        static constexpr quint32 value = 4;
    };
    template <typename T> struct MinimumBytes<QSet<T>> {
        static constexpr quint32 value = 4;
    };
    template <typename K, typename V> struct MinimumBytes<QMap<K, V>> {
        static constexpr quint32 value = 4;
    };
    template <typename K, typename V> struct MinimumBytes<QHash<K, V>> {
        static constexpr quint32 value = 4;
    };

    // Whether `count` elements of at least `minimumBytes` each can be in what remains. A sequential
    // device cannot tell what remains: there the count is capped instead.
    inline bool countFits(QDataStream& stream, quint32 count, quint32 minimumBytes)
    {
        QIODevice* device = stream.device();
        if (!device)
            return false;
        if (device->isSequential())
            return count <= MaxListLength;
        return qint64(count) * qMax<quint32>(1, minimumBytes) <= device->bytesAvailable();
    }

    // A count read from the stream that the remaining bytes can hold, or the stream failed.
    inline bool readFittingCount(QDataStream& stream, quint32 minimumBytes, quint32& count)
    {
        quint32 n = 0;
        stream >> n;
        if (!ok(stream))
            return false;
        if (!countFits(stream, n, minimumBytes)) {
            fail(stream);
            return false;
        }
        count = n;
        return true;
    }

    // Every kind is declared before any is defined, so that a container of containers finds the
    // reader of its elements.
    template <typename T> bool readValue(QDataStream& stream, T& out);
    inline bool readValue(QDataStream& stream, bool& out);
    inline bool readValue(QDataStream& stream, QString& out);
    inline bool readValue(QDataStream& stream, QByteArray& out);
    inline bool readValue(QDataStream& stream, QStringList& out);
    inline bool readValue(QDataStream& stream, QVariant& out);
    inline bool readValue(QDataStream& stream, QVariantList& out);
    inline bool readValue(QDataStream& stream, QVariantMap& out);
    template <typename T> bool readValue(QDataStream& stream, QList<T>& out);
    template <typename T> bool readValue(QDataStream& stream, QVector<T>& out);
    template <typename T> bool readValue(QDataStream& stream, QSet<T>& out);
    template <typename K, typename V> bool readValue(QDataStream& stream, QMap<K, V>& out);
    template <typename K, typename V> bool readValue(QDataStream& stream, QHash<K, V>& out);

    // Numbers and enums as Qt writes them; any other type through its own reader, which must read
    // its parts through these.
    template <typename T> bool readValue(QDataStream& stream, T& out)
    {
        if (!ok(stream))
            return false;
        if constexpr (std::is_arithmetic<T>::value || std::is_enum<T>::value) {
            T v {};
            stream >> v;
            if (!ok(stream))
                return false;
            out = v;
        } else {
            stream >> out;
        }
        return ok(stream);
    }

    inline bool readValue(QDataStream& stream, bool& out)
    {
        return ok(stream) && readBool(stream, out);
    }

    inline bool readValue(QDataStream& stream, QString& out)
    {
        return ok(stream) && readString(stream, out);
    }

    inline bool readValue(QDataStream& stream, QByteArray& out)
    {
        return ok(stream) && readByteArray(stream, out);
    }

    inline bool readValue(QDataStream& stream, QStringList& out)
    {
        return ok(stream) && readStringList(stream, out);
    }

    inline bool readValue(QDataStream& stream, QVariant& out)
    {
        return ok(stream) && readVariant(stream, out);
    }

    inline bool readValue(QDataStream& stream, QVariantList& out)
    {
        return ok(stream) && readVariantList(stream, out);
    }

    inline bool readValue(QDataStream& stream, QVariantMap& out)
    {
        return ok(stream) && readVariantMap(stream, out);
    }

    template <typename Container> bool readSequence(QDataStream& stream, Container& out)
    {
        using T = typename Container::value_type;
        quint32 count = 0;
        if (!ok(stream) || !readFittingCount(stream, MinimumBytes<T>::value, count))
            return false;
        Container items;
        for (quint32 i = 0; i < count; ++i) {
            T item {};
            if (!readValue(stream, item))
                return false;
            items << item;
        }
        out = items;
        return true;
    }

    template <typename T> bool readValue(QDataStream& stream, QList<T>& out)
    {
        return readSequence(stream, out);
    }

    template <typename T> bool readValue(QDataStream& stream, QVector<T>& out)
    {
        return readSequence(stream, out);
    }

    template <typename T> bool readValue(QDataStream& stream, QSet<T>& out)
    {
        return readSequence(stream, out);
    }

    // Maps as Qt writes them: the count, then key and value pairs (a key written twice keeps the
    // last value read).
    template <typename Map> bool readPairs(QDataStream& stream, Map& out)
    {
        using K = typename Map::key_type;
        using V = typename Map::mapped_type;
        quint32 count = 0;
        if (!ok(stream) || !readFittingCount(stream, MinimumBytes<K>::value + MinimumBytes<V>::value, count))
            return false;
        Map items;
        for (quint32 i = 0; i < count; ++i) {
            K key {};
            V value {};
            if (!readValue(stream, key) || !readValue(stream, value))
                return false;
            items.insert(key, value);
        }
        out = items;
        return true;
    }

    template <typename K, typename V> bool readValue(QDataStream& stream, QMap<K, V>& out)
    {
        return readPairs(stream, out);
    }

    template <typename K, typename V> bool readValue(QDataStream& stream, QHash<K, V>& out)
    {
        return readPairs(stream, out);
    }

    // Reads each value in order; false (the stream's status set) at the first that does not.
    template <typename... Ts> bool readValues(QDataStream& stream, Ts&... values)
    {
        bool good = ok(stream);
        (void)std::initializer_list<int> { (good = good && readValue(stream, values), 0)... };
        return good;
    }

} // namespace BoundedRead
} // namespace Nortavex
