// Feeds arbitrary bytes to the engine connection's frame reader and frame decoder, and to the
// discovery datagram decoder: none may crash, hang or read out of bounds.
#include "../../platform/shared/discoverydatagram.h"
#include "shared/framereader.h"
#include "shared/wireprotocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // The first byte picks how the stream is cut, so splits are explored as well.
    const int chunk = size ? 1 + data[0] % 17 : 1;
    Nortavex::FrameReader reader(Nortavex::Wire::MaxLoginFrameSize);
    for (int i = 0; i < bytes.size(); i += chunk) {
        if (!reader.append(bytes.mid(i, chunk)))
            break;
        QByteArray payload;
        while (reader.next(payload)) {
            const Nortavex::Wire::Decoded decoded = Nortavex::Wire::decode(payload);
            if (decoded.ok && decoded.kind == Nortavex::Wire::Login)
                reader.setMaxFrameSize(Nortavex::Wire::MaxFrameSize);
        }
    }
    Nortavex::Wire::decode(bytes);
    Nortavex::DiscoveryDatagram datagram;
    datagram.decode(bytes);
    return 0;
}
