#pragma once

#include "shared/boundedread.h"
#include "shared/streamhelpers.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QStringList>
#include <QVector>

namespace Nortavex
{

template <typename T> void readArg(QDataStream& stream, T& value)
{
    stream >> value;
}

// Texts go through the records' bounded reader: no allocation beyond the bytes present.
inline void readArg(QDataStream& stream, QString& value)
{
    BoundedRead::readString(stream, value);
}

inline void readArg(QDataStream& stream, QStringList& value)
{
    BoundedRead::readStringList(stream, value);
}

inline void readArg(QDataStream& stream, QByteArray& value)
{
    BoundedRead::readByteArray(stream, value);
}

// Settings and other loose values: only plain kinds, with every count checked.
inline void readArg(QDataStream& stream, QVariant& value)
{
    BoundedRead::readVariant(stream, value);
}

inline void readArg(QDataStream& stream, QVariantList& value)
{
    BoundedRead::readVariantList(stream, value);
}

inline void readArg(QDataStream& stream, QVariantMap& value)
{
    BoundedRead::readVariantMap(stream, value);
}

// Qt reserves room for a container's announced element count before reading it; from
// outside bytes that count is hostile. These readers refuse a count the remaining bytes cannot
// hold (every element takes at least one byte) and read element by element.
template <typename T> void readArg(QDataStream& stream, QList<T>& value);
template <typename T> void readArg(QDataStream& stream, QVector<T>& value);

template <typename Container> void readBoundedSequence(QDataStream& stream, Container& container)
{
    container.clear();
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return;
    QIODevice* device = stream.device();
    if (!device || qint64(count) > device->bytesAvailable()) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (quint32 i = 0; i < count; ++i) {
        typename Container::value_type item;
        readArg(stream, item);
        if (stream.status() != QDataStream::Ok) {
            container.clear();
            return;
        }
        container.append(item);
    }
}

template <typename T> void readArg(QDataStream& stream, QList<T>& value)
{
    readBoundedSequence(stream, value);
}

template <typename T> void readArg(QDataStream& stream, QVector<T>& value)
{
    readBoundedSequence(stream, value);
}

// Arguments of one channel operation, written in order into one QDataStream record.
template <typename... Args> QByteArray packArgs(const Args&... args)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareStream(stream);
    (void)std::initializer_list<int> { ((stream << args), 0)... };
    return bytes;
}

// Reads the arguments back; false when the record is short, malformed or has bytes left
// over. Outside bytes go through here, so the types read must have bounded readers.
template <typename... Args> bool unpackArgs(const QByteArray& bytes, Args&... args)
{
    QDataStream stream(bytes);
    prepareStream(stream);
    (void)std::initializer_list<int> { (readArg(stream, args), 0)... };
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

} // namespace Nortavex
