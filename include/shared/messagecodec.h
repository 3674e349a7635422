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

// Every argument a peer sends goes through the bounded reader: texts, byte arrays and
// containers are read only as far as the bytes present allow, never reserved by their announced
// count; loose values take only plain kinds.
template <typename T> void readArg(QDataStream& stream, T& value)
{
    BoundedRead::readValue(stream, value);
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
