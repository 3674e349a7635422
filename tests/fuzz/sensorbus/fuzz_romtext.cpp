// ROM id text from scripts: any text either converts to 8 bytes that print back as the same
// digits, or fails without touching the output.
#include "onewire/onewire.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    uchar rom[8];
    memset(rom, 0x5A, sizeof rom);
    if (OneWire::romFromText(text, rom)) {
        if (OneWire::romToText(rom) != text.toUpper())
            abort();
    } else {
        for (uchar b : rom)
            if (b != 0x5A)
                abort();
    }
    return 0;
}
