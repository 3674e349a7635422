#pragma once

// The ZIR plug-in loaded into test hosts whose transceivers are played by the loopback HID
// peer: every hardware manager built without a backend (the plug-in's own) uses it.

#include "loopbackhid.h"
#include "zirmanager.h"

#include <QByteArray>
#include <QSharedPointer>

namespace ZirFixture
{

constexpr quint64 ZirDeviceId = 123;

inline QString pluginPath()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/libZIR.so");
}

inline QSharedPointer<LoopbackHidBackend> installBackend()
{
    QSharedPointer<LoopbackHidBackend> backend(new LoopbackHidBackend);
    ZIRTimings timings;
    timings.readTimeoutMs = 5;
    timings.eventSliceMs = 5;
    // Discovery finds a plugged transceiver within a few event-loop turns.
    timings.discoveryIntervalMs = 20;
    ZIRManager::setProcessDefaults(backend, timings);
    return backend;
}

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// An output report as the transceiver reads it (report id 0, padded to 65 bytes).
inline QByteArray padded(const QByteArray& report)
{
    return report + QByteArray(65 - report.size(), '\0');
}

inline QByteArray inputReport(const QByteArray& start)
{
    return start + QByteArray(64 - start.size(), '\0');
}

// The send report of the two-word code "0000 000<last>".
inline QByteArray sendReport(int repeats, int bitmask, int last)
{
    return padded(bytes({ 0, 0x0E, 3, 6, repeats, bitmask, 0, 0, 0, last }));
}

// Plays the transceiver through one transmission: the next send report, then the completion
// report that lets the transceiver's queue go on. Empty when none came.
inline QByteArray takeTransmission(LoopbackHidPeer* peer)
{
    if (!peer || !peer->waitForReports(1))
        return QByteArray();
    const QByteArray report = peer->takeReports().value(0);
    peer->sendReport(inputReport(bytes({ 0x0F, 1 })));
    return report;
}

} // namespace ZirFixture
