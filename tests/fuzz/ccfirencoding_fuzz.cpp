// CCF text of any content: parsing either fails cleanly or yields sequences that match the
// counts, and the normal form parses again to the same durations.
#include "irbase/ccfirencoding.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    Nortavex::CCFIrEncoding encoding;
    if (!encoding.parse(text)) {
        if (encoding.isValid() || !encoding.oneTime().isEmpty() || !encoding.repeating().isEmpty())
            std::abort();
        return 0;
    }
    if (encoding.oneTime().size() % 2 != 0 || encoding.repeating().size() % 2 != 0)
        std::abort();
    Nortavex::CCFIrEncoding again;
    if (!again.parse(encoding.text()) || again.oneTime() != encoding.oneTime()
        || again.repeating() != encoding.repeating() || again.text() != encoding.text())
        std::abort();
    return 0;
}
