// Lines of an .IRP file of any content: a line reads or is skipped, and what a read button
// writes back reads again to the same fields.
#include "irpfile.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const QByteArray& line : bytes.split('\n')) {
        IrpFile::Button button;
        if (!IrpFile::parseButtonLine(line, &button))
            continue;
        IrpFile::Button again;
        if (!IrpFile::parseButtonLine(IrpFile::buttonLine(button), &again))
            std::abort();
        if (again.name != button.name || again.even != button.even || again.odd != button.odd
            || again.repeats != button.repeats)
            std::abort();
    }
    (void)IrpFile::decodeField(bytes);
    return 0;
}
