#include "shared/streamhelpers.h"

namespace Nortavex {

std::unique_ptr<QDataStream> makeStream(QByteArray& bytes, QIODevice::OpenMode mode)
{
    auto stream = std::make_unique<QDataStream>(&bytes, mode);
    prepareStream(*stream);
    return stream;
}

void prepareStream(QDataStream& stream)
{
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
}

} // namespace Nortavex
