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
    // The first byte chooses how the stream is chunked, as reads from a port would cut it
    // (bits 0-4), whether the line falls quiet after each chunk (bit 6), and whether the rest is raw bytes or
    // (bit 7) a list of pieces modems send: messages, echoes with ACK and NAK (the short refusals of the
    // queries among them), bare NAKs.
    const size_t chunk = 1 + data[0] % 32;
    QByteArray stream;
    if (data[0] & 0x80) {
        static const QByteArray pieces[] = {
            QByteArray::fromHex("026015"),
            QByteArray::fromHex("027315"),
            QByteArray::fromHex("02604455660315"
                                "9b06"),
            QByteArray::fromHex("02601522330315"
                                "9b15"),
            QByteArray::fromHex("027340000006"),
            QByteArray::fromHex("0250aabbcc4455662b1100"),
            QByteArray::fromHex("0262aabbcc0f11ff15"),
            QByteArray::fromHex("026d06"),
            QByteArray::fromHex("026915"),
            QByteArray::fromHex("15"),
            QByteArray::fromHex("02"),
            QByteArray::fromHex("0257e201112233010203"),
        };
        const size_t count = sizeof pieces / sizeof pieces[0];
        for (size_t i = 1; i < size; ++i)
            stream.append(data[i] < 0x80 ? pieces[data[i] % count] : QByteArray(1, char(data[i])));
    } else {
        stream = QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
    }
    // Bit 6: the line falls quiet after every chunk, so that a query's undecided prefix is read
    // as its refusal, as the controller does when no more bytes come.
    const bool quietAfterChunks = data[0] & 0x40;
    QByteArray buffer;
    for (int offset = 0; offset < stream.size(); offset += int(chunk)) {
        buffer.append(stream.mid(offset, int(chunk)));
        for (bool quiet : { false, quietAfterChunks }) {
            for (;;) {
                const int before = buffer.size();
                IIMCommandPtr command = IIMCommand::factory(buffer, quiet);
                if (!command)
                    break;
                command->toByteArray();
                if (buffer.size() >= before)
                    __builtin_trap(); // a command must consume bytes
            }
        }
        if (quietAfterChunks && IIMCommand::awaitsLineQuiet(buffer))
            __builtin_trap(); // a quiet line leaves nothing undecided
    }
    return 0;
}
