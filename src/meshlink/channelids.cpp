#include "channelids.h"

namespace MeshlinkChannel
{
void appendId(QByteArray& bytes, quint64 id)
{
    for (int i = 0; i < 8; ++i)
        bytes.append(char((id >> (8 * i)) & 0xFF));
}

quint64 readId(const QByteArray& bytes, int offset)
{
    quint64 id = 0;
    for (int i = 0; i < 8; ++i)
        id |= quint64(quint8(bytes.at(offset + i))) << (8 * i);
    return id;
}

QByteArray envelope(quint64 componentId, quint64 innerId, const QByteArray& payload)
{
    QByteArray bytes;
    bytes.reserve(16 + payload.size());
    appendId(bytes, componentId);
    appendId(bytes, innerId);
    bytes += payload;
    return bytes;
}

bool splitEnvelope(const QByteArray& bytes, quint64* componentId, quint64* innerId, QByteArray* payload)
{
    if (bytes.size() < 16)
        return false;
    *componentId = readId(bytes, 0);
    *innerId = readId(bytes, 8);
    *payload = bytes.mid(16);
    return true;
}
} // namespace MeshlinkChannel
