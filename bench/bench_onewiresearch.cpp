// A full 1-Wire search (owFirst, then owNext until the end) over 32 devices through the DS2480B
// layer against the emulator on a pseudo-terminal, which answers without delay. Reports ROMs found
// per second and serial bytes (both directions) per ROM.

#include "ds2480emulator.h"
#include "onewire/onewire.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

static void BM_SearchDS2480(benchmark::State& state)
{
    OneWire::timings().breakMs = 0;
    Ds2480Emulator emulator;
    for (uint64_t i = 0; i < 32; ++i)
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(0x1000 + i * 7919, 20.0)));
    emulator.start();
    const int handle = OneWire::acquireDS2480(emulator.portName().toLocal8Bit().constData());
    if (handle < 0) {
        state.SkipWithError("adapter not detected");
        return;
    }
    emulator.clearTranscript();
    long roms = 0;
    for (auto _ : state) {
        int found = 0;
        bool more = OneWire::owFirst(handle, true, false);
        while (more) {
            ++found;
            more = OneWire::owNext(handle, true, false);
        }
        if (found != 32) {
            state.SkipWithError("search did not find 32 devices");
            break;
        }
        roms += found;
    }
    state.counters["roms_per_s"] = benchmark::Counter(double(roms), benchmark::Counter::kIsRate);
    state.counters["serial_bytes_per_rom"] = roms ? double(emulator.bytesExchanged()) / double(roms) : 0.0;
    OneWire::owRelease(handle);
}
BENCHMARK(BM_SearchDS2480)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
