// Feeds arbitrary interface bytes to the X10 serial engine's processing, in random chunk sizes,
// and decodes them as uploads: it must never read past its buffer or stop making progress.
#include "powerlineeventtransaction.h"
#include "x10serial.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstddef>
#include <cstdint>

namespace
{
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    // Not even formatted: the engine writes a diagnostic line for every byte it drops.
    QLoggingCategory::setFilterRules(QStringLiteral("zandor.x10serial.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray all(reinterpret_cast<const char*>(data + 1), int(size - 1));
    PowerlineEventTransaction decoder;
    decoder.decode(all);

    // One engine for the run, its port closed: answers go nowhere, bytes are still consumed, and
    // an exchange left open by one input meets the next input's bytes, as on a real line.
    static X10serial engine(QStringLiteral("/nonexistent/x10fuzz"));
    const int chunk = 1 + data[0] % 16;
    for (int offset = 0; offset < all.size(); offset += chunk) {
        engine.appendReceived(all.mid(offset, chunk));
        // Each step consumes at least one byte or waits for more; bound the loop by the input.
        for (int steps = 0; steps <= all.size() && engine.pendingBytes() > 0; ++steps) {
            const int before = engine.pendingBytes();
            engine.process();
            if (engine.pendingBytes() == before)
                break;
        }
    }
    return 0;
}
