// Learned-pulse analysis of a 1,000-pulse capture, as the learner dialog runs it: the whole
// text is recomputed after every chunk, so both one chunk and a capture in 16 chunks count.
#include "ccflearner.h"

#include <benchmark/benchmark.h>

#include <QVector>

namespace
{

// A typical remote: a 9 ms / 4.5 ms lead, 32 bits, a 40 ms gap, then repeat frames with
// ~96 ms gaps, until 1,000 pulse values (at 4 µs a unit) are captured.
QVector<quint16> capture()
{
    QVector<quint16> pulses { 5 };
    auto frame = [&pulses](quint16 gap) {
        pulses << 2250 << 1125;
        for (int bit = 0; bit < 32; ++bit)
            pulses << 140 << ((bit * 7) % 3 ? 422 : 140);
        pulses << 140 << gap;
    };
    frame(10000);
    while (pulses.size() < 1000)
        frame(24000);
    pulses.resize(1000);
    return pulses;
}

void oneChunk(benchmark::State& state)
{
    const QVector<quint16> pulses = capture();
    for (auto _ : state) {
        CCFLearner learner;
        learner.receive(QString(), pulses, 53);
        benchmark::DoNotOptimize(learner.ccf());
    }
    state.SetItemsProcessed(state.iterations() * pulses.size());
}

void sixteenChunks(benchmark::State& state)
{
    const QVector<quint16> pulses = capture();
    const int chunk = pulses.size() / 16 + (pulses.size() / 16) % 2;
    for (auto _ : state) {
        CCFLearner learner;
        for (int start = 0; start < pulses.size(); start += chunk)
            learner.receive(QString(), pulses.mid(start, chunk), 53);
        benchmark::DoNotOptimize(learner.ccf());
    }
    state.SetItemsProcessed(state.iterations() * pulses.size());
}

} // namespace

BENCHMARK(oneChunk);
BENCHMARK(sixteenChunks);
BENCHMARK_MAIN();
