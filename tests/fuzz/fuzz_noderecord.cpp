// Node records come from the clipboard and the network: any bytes must give a node or null.
#include "shared/streamhelpers.h"
#include "shared/zdltree.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Inputs with an odd first byte get a valid record header, so that random bytes reach the
    // node fields instead of stopping at the marker.
    if (size > 0 && (data[0] & 1)) {
        QByteArray header;
        auto h = Nortavex::makeStream(header, QIODevice::WriteOnly);
        *h << quint32(0x5a4e5244) << quint8(1) << qint32(1 + data[0] % 7);
        bytes = header + bytes.mid(1);
    }
    auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
    // Read as a paste does: record after record until the data ends.
    int rounds = 0;
    while (!stream->atEnd()) {
        Nortavex::BaseNodePtr node = Nortavex::ZDLTree::deserialize(*stream);
        if (node) {
            // A node that was read must write back and read again.
            QByteArray again;
            auto out = Nortavex::makeStream(again, QIODevice::WriteOnly);
            Nortavex::ZDLTree::serialize(*out, node, true);
            auto in = Nortavex::makeStream(again, QIODevice::ReadOnly);
            if (!Nortavex::ZDLTree::deserialize(*in))
                __builtin_trap();
        }
        if (++rounds > int(size) + 1)
            __builtin_trap(); // every round must consume bytes
    }
    return 0;
}
