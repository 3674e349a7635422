#pragma once

#include "shared/basenode.h"

class QDataStream;

namespace Nortavex
{

// The node records of the wire and the clipboard: a marker and a format version, then the node,
// its fields and its children. Records are self-delimiting and can be read one after the other.
class NodeRecordCodec
{
public:
    // Writes one record; the caller has checked that the node is a real node of bounded depth.
    static void write(QDataStream& stream, const BaseNode& node, bool withChildren);
    // One record, or null when the bytes are not a whole valid record (the stream is then
    // marked failed, but the rest of the data is left in place).
    static BaseNodePtr read(QDataStream& stream);
    // The same, refusing a record of more than `maxNodes` nodes; `overNodes` tells when that was
    // the reason. On a random-access device the record is counted before any node is made.
    static BaseNodePtr read(QDataStream& stream, quint64 maxNodes, bool* overNodes);
    // Most nodes in one record.
    static constexpr quint64 MaxNodes = quint64(1) << 22;
    // Fails the stream and skips whatever is left: a broken record gives no place to resume from.
    static void dropRest(QDataStream& stream);
};

} // namespace Nortavex
