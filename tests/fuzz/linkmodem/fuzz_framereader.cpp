// Feeds arbitrary modem bytes to the frame reader in random chunk sizes and checks that it
// always makes progress or waits, never reads past the buffer.
#include "IMCommands/iimcommand.h"

#include <QtGlobal>
#include <cstddef>
#include <cstdint>

namespace
{
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }
}

// The reader logs every resynchronised byte; the fuzz run only cares about memory safety.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the stream is chunked, as reads from a port would cut it.
    const size_t chunk = 1 + data[0] % 32;
    QByteArray buffer;
    for (size_t offset = 1; offset < size; offset += chunk) {
        const size_t take = (size - offset < chunk) ? size - offset : chunk;
        buffer.append(reinterpret_cast<const char*>(data + offset), int(take));
        for (;;) {
            const int before = buffer.size();
            IIMCommandPtr command = IIMCommand::factory(buffer);
            if (!command)
                break;
            command->toByteArray();
            if (buffer.size() >= before)
                __builtin_trap(); // a command must consume bytes
        }
    }
    return 0;
}
